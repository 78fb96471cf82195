#include "server/loopback_server.h"

#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

#include "engine/router.h"
#include "server/server_exchange.h"

namespace tw {
namespace {

// A body is counted twice: its text, and the parsed value that may take as much
// again (parse_json_body's bound) while the text is still held.
std::uint64_t body_charge(std::uint64_t length) { return 2 * length; }

constexpr std::uint64_t kTrimAfter = 16ull << 20;

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  std::string name = key ? key : "";
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  headers->emplace_back(std::move(name), value ? value : "");
  return MHD_YES;
}

}  // namespace

LoopbackServer::LoopbackServer(AppState state, ServerLimits limits)
    : state_(std::move(state)),
      limits_(limits),
      budget_(std::max(limits.body_budget, body_charge(limits.max_body))),
      quick_(std::make_unique<WorkPool>(limits.quick_threads)),
      routes_(std::make_unique<WorkPool>(limits.route_threads)) {}

LoopbackServer::~LoopbackServer() {
  stop();
  // Route calls still under way end first; their replies go nowhere.
  routes_.reset();
  quick_.reset();
}

void LoopbackServer::add_get_handler(std::string prefix, GetHandler handler) {
  get_handlers_.emplace_back(std::move(prefix), std::move(handler));
}

void LoopbackServer::run() {
  std::unique_lock lock(mutex_);
  stopped_cv_.wait(lock, [&] { return stopped_; });
}

void LoopbackServer::stop() {
  std::vector<ExchangePtr> waiting;
  {
    // A second caller (the destructor after another thread's stop) returns only once
    // the first is done: the object may be destroyed right after.
    std::unique_lock lock(mutex_);
    if (stopping_) {
      stopped_cv_.wait(lock, [&] { return stopped_; });
      return;
    }
    stopping_ = true;
  }
  stopped_cv_.notify_all();  // wakes the watchdog
  if (watchdog_.joinable()) watchdog_.join();
  {
    std::lock_guard lock(mutex_);
    for (const ExchangePtr& x : suspended_) {
      if (x->state == Exchange::waiting) budget_.cancel(x->ticket);
      x->cancelled = true;
      x->reply = refusal_reply(x->request, Refusal::busy);
      x->close_after = true;
      waiting.push_back(x);
    }
    suspended_.clear();
  }
  {
    // Every suspended connection is resumed before its daemon stops.
    std::unique_lock lock(daemons_mutex_);
    for (const ExchangePtr& x : waiting) MHD_resume_connection(x->connection);
    gate_.stop();
    for (MHD_Daemon* d : daemons_) MHD_stop_daemon(d);
    daemons_.clear();
  }
  waiting.clear();
  // Notified under the lock: a waiter that sees stopped_ may destroy the object at
  // once, so nothing here may touch it after the lock is let go.
  std::lock_guard lock(mutex_);
  stopped_ = true;
  stopped_cv_.notify_all();
}

ServerCounts LoopbackServer::counts() const {
  ServerCounts c;
  c.bodies_in_use = budget_.in_use();
  c.bodies_peak = budget_.peak();
  std::lock_guard lock(mutex_);
  c.connections = links_.size();
  return c;
}

void* LoopbackServer::on_uri(const char* uri) {
  auto x = std::make_shared<Exchange>();
  x->request.target = uri ? uri : "";
  return new ExchangePtr(std::move(x));
}

void LoopbackServer::on_connection(MHD_Connection* connection, void** socket_context, bool started) {
  if (started) {
    auto* link = new Link;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    link->fd = info ? info->connect_fd : -1;
    const MHD_ConnectionInfo* daemon = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_DAEMON);
    link->daemon = daemon ? daemon->daemon : nullptr;
    link->opened = Clock::now();
    link->deadline = link->opened + limits_.head_deadline;
    *socket_context = link;
    std::lock_guard lock(mutex_);
    make_room(*link);
    links_.insert(link);
    return;
  }
  auto* link = static_cast<Link*>(*socket_context);
  if (!link) return;
  *socket_context = nullptr;
  std::lock_guard lock(mutex_);
  links_.erase(link);
  if (link->current) link->current->link = nullptr;
  delete link;
}

void LoopbackServer::on_completed(void** context) {
  auto* holder = static_cast<ExchangePtr*>(*context);
  if (!holder) return;
  *context = nullptr;
  ExchangePtr x = std::move(*holder);
  delete holder;
  std::uint64_t give = 0;
  {
    std::lock_guard lock(mutex_);
    if (x->state == Exchange::waiting && x->ticket) budget_.cancel(x->ticket);
    x->cancelled = true;
    if (x->state != Exchange::running) give = std::exchange(x->held, 0);
    if (x->state == Exchange::reading) x->body = std::string();
    if (Link* link = x->link) {
      if (link->current == x) link->current.reset();
      link->phase = Link::head;
      link->deadline = Clock::now() + limits_.head_deadline;
      x->link = nullptr;
    }
  }
  if (!give) return;
  // Given back off the polling thread: it may resume another connection. With no
  // thread to take it, here all the same rather than never.
  std::function<void()> task = [this, give] { budget_.give_back(give); };
  if (!quick_->post(task)) task();
}

int LoopbackServer::on_request(MHD_Connection* connection, const char* method, const char* upload,
                               std::size_t* upload_size, void** context) {
  auto* holder = static_cast<ExchangePtr*>(*context);
  if (!holder) return false;
  ExchangePtr x = *holder;
  std::unique_lock lock(mutex_);
  switch (x->state) {
    case Exchange::fresh:
      return on_head(connection, method, x, lock);
    case Exchange::waiting:
      if (x->reply) return on_resumed(connection, x, lock);  // gave up waiting
      // The budget had room at last.
      start_body(*x);
      return on_body(connection, upload, upload_size, x, lock);
    case Exchange::reading:
      return on_body(connection, upload, upload_size, x, lock);
    case Exchange::running:
      return on_resumed(connection, x, lock);
    case Exchange::answered:
      return false;
  }
  return false;
}

// The head is in: the request is admitted, refused, or waits for room in the budget.
bool LoopbackServer::on_head(MHD_Connection* connection, const char* method, const ExchangePtr& x,
                             std::unique_lock<std::mutex>& lock) {
  x->connection = connection;
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  x->link = info ? static_cast<Link*>(info->socket_context) : nullptr;
  x->request.method = method ? method : "";
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect_header, &x->request.headers);
  x->request.path = decoded_path(x->request.target).value_or("");
  if (x->link) {
    x->link->current = x;
    x->link->phase = Link::body;
    x->link->deadline = Clock::now() + limits_.body_deadline;
  }
  if (const auto refused = gate_refusal(x->request))
    return answer_now(connection, *x, lock, refusal_reply(x->request, *refused), true);
  const Admission admission = admit(x->request, port_, limits_.max_body);
  if (admission.refusal || stopping_) {
    // Refused before its body is read: the connection ends with the reply, and
    // nothing sent after the head is ever read as a request.
    return answer_now(connection, *x, lock, refusal_reply(x->request, admission.refusal.value_or(Refusal::busy)), true);
  }
  x->engine = admission.engine_call;
  x->length = admission.body_length;
  if (x->length == 0) {
    x->state = Exchange::reading;
    return true;
  }
  x->charge = body_charge(x->length);
  x->ticket = budget_.take(x->charge, [this, x] { grant(x); });
  if (x->ticket == 0) {
    x->held = x->charge;
    x->state = Exchange::reading;
    x->body.reserve(x->length);
    return true;
  }
  x->state = Exchange::waiting;
  if (x->link) {
    x->link->phase = Link::waiting;
    x->link->deadline = Clock::now() + limits_.budget_wait;
  }
  suspend(x);
  return true;
}

// A request that waited for the budget reads its body from now on.
void LoopbackServer::start_body(Exchange& x) {
  x.state = Exchange::reading;
  x.body.reserve(x.length);
  if (!x.link) return;
  x.link->phase = Link::body;
  x.link->deadline = Clock::now() + limits_.body_deadline;
}

// A piece of the body, or its end: the whole request goes to a pool.
bool LoopbackServer::on_body(MHD_Connection* connection, const char* upload, std::size_t* upload_size,
                             const ExchangePtr& x, std::unique_lock<std::mutex>& lock) {
  if (*upload_size > 0) {
    const std::size_t n = std::min<std::uint64_t>(*upload_size, x->length - x->body.size());
    x->body.append(upload, n);
    *upload_size = 0;
    return true;
  }
  if (x->body.size() < x->length) return true;
  if (stopping_) return answer_now(connection, *x, lock, refusal_reply(x->request, Refusal::busy), true);
  if (Status posted = dispatch(x); !posted) {
    x->state = Exchange::answered;
    const std::uint64_t give = std::exchange(x->held, 0);
    lock.unlock();
    if (give) budget_.give_back(give);
    return queue_reply(connection, x->request, error_reply(503, posted.error()), true);
  }
  return true;
}

// Resumed with its reply: from its route, or from giving up the wait for the budget.
bool LoopbackServer::on_resumed(MHD_Connection* connection, const ExchangePtr& x,
                                std::unique_lock<std::mutex>& lock) {
  ServerReply reply = x->reply ? std::move(*x->reply) : error_reply(500, "Erreur inattendue.");
  x->reply.reset();
  return answer_now(connection, *x, lock, std::move(reply), x->close_after);
}

// The exchange's last reply, queued once mutex_ is let go.
bool LoopbackServer::answer_now(MHD_Connection* connection, Exchange& x, std::unique_lock<std::mutex>& lock,
                                ServerReply reply, bool close_after) {
  x.state = Exchange::answered;
  lock.unlock();
  return queue_reply(connection, x.request, std::move(reply), close_after);
}

// Under mutex_, on the polling thread. With every slot of the address taken, the
// oldest connection that has not sent a whole head gives its slot to the new one,
// so clients that only open connections never keep a request out; when every
// slot holds a request, the new connection is the one closed.
void LoopbackServer::make_room(Link& fresh) {
  Link* oldest = nullptr;
  std::size_t open = 0;
  for (Link* link : links_) {
    if (link->daemon != fresh.daemon || link->shut) continue;
    ++open;
    if (link->phase == Link::head && !link->current && (!oldest || link->opened < oldest->opened)) oldest = link;
  }
  if (open < limits_.connections) return;
  Link& closed = oldest ? *oldest : fresh;
  // libmicrohttpd sees the connection end and closes it.
  ::shutdown(closed.fd, SHUT_RDWR);
  closed.shut = true;
}

// Under mutex_, on the polling thread.
void LoopbackServer::suspend(const ExchangePtr& x) {
  suspended_.insert(x);
  MHD_suspend_connection(x->connection);
}

// Under mutex_, on the polling thread, the server not stopping: the request is whole.
// Fails, leaving the request as it was, when no thread can run it.
Status LoopbackServer::dispatch(const ExchangePtr& x) {
  std::function<void()> task = [this, x] {
    ServerReply reply;
    bool cancelled;
    {
      std::lock_guard lock(mutex_);
      cancelled = x->cancelled;
    }
    if (!cancelled) {
      try {
        reply = answer(*x);
      } catch (const std::exception& e) {
        reply = error_reply(500, std::string("Erreur inattendue : ") + e.what());
      } catch (...) {
        reply = error_reply(500, "Erreur inattendue.");
      }
    }
    release_budget(*x);
    finish(x, std::move(reply));
  };
  // Routes that change something, call a service or wait on the sound library may take
  // minutes: they get a large pool of their own, so status, pages and sounds never wait
  // for them. The task waits for mutex_, held here, so it never runs before the suspension.
  const bool slow = x->engine && !route_answers_at_once(x->request.target);
  Status posted = (slow ? routes_ : quick_)->post(task);
  if (!posted) return posted;
  x->state = Exchange::running;
  if (x->link) x->link->phase = Link::busy;
  suspend(x);
  return {};
}

void LoopbackServer::release_budget(Exchange& x) {
  std::uint64_t give = 0;
  {
    std::lock_guard lock(mutex_);
    give = std::exchange(x.held, 0);
  }
  x.body = std::string();
  if (!give) return;
  budget_.give_back(give);
  // The parsed value of a large body leaves many small blocks: give them back to
  // the system rather than keep the process at its peak.
  if (give >= kTrimAfter) ::malloc_trim(0);
}

// The daemons' lock is held from before the connection leaves suspended_ until it is
// resumed: stop() would otherwise stop a daemon between the two, with a connection
// it never saw still suspended (libmicrohttpd aborts then).
void LoopbackServer::finish(const ExchangePtr& x, ServerReply reply) {
  std::shared_lock daemons(daemons_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (!suspended_.erase(x)) return;  // the server stopped and answered it
    x->reply = std::move(reply);
  }
  if (!daemons_.empty()) MHD_resume_connection(x->connection);
}

void LoopbackServer::grant(const ExchangePtr& x) {
  bool resume = false;
  std::shared_lock daemons(daemons_mutex_);  // as in finish()
  {
    std::lock_guard lock(mutex_);
    if (x->state == Exchange::waiting && !x->cancelled && suspended_.erase(x)) {
      x->held = x->charge;
      resume = true;
    }
  }
  if (!resume) {
    daemons.unlock();
    budget_.give_back(x->charge);
    return;
  }
  if (!daemons_.empty()) MHD_resume_connection(x->connection);
}

}  // namespace tw
