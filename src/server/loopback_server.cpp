#include "server/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "assets/page_policy.h"
#include "engine/json.h"
#include "engine/router.h"
#include "server/json_body.h"

namespace tw {

// One TCP connection, from accept to close (libmicrohttpd's socket context).
struct LoopbackServer::Link {
  enum Phase { head, body, waiting, busy };
  int fd = -1;
  MHD_Daemon* daemon = nullptr;  // the address it came in on
  Phase phase = head;
  Clock::time_point opened;
  Clock::time_point deadline;
  bool shut = false;
  ExchangePtr current;  // the request being read or answered
};

// One request, from its first line to the end of its reply (libmicrohttpd's request
// context holds a pointer to a shared_ptr to it).
struct LoopbackServer::Exchange {
  enum State { fresh, waiting, reading, running, answered };
  MHD_Connection* connection = nullptr;
  Link* link = nullptr;
  ServerRequest request;
  State state = fresh;
  bool engine = false;
  std::uint64_t length = 0;
  std::uint64_t charge = 0;  // budget bytes for the body: its text, then its parsed value
  std::string body;
  std::uint64_t held = 0;  // budget bytes taken for the body, given back once
  BodyBudget::Ticket ticket = 0;
  bool cancelled = false;  // the connection ended or the server stops: no reply wanted
  std::optional<ServerReply> reply;
  bool close_after = false;
};

namespace {

constexpr const char* kLoopback4 = "127.0.0.1";

// A body is counted twice: its text, and the parsed value that may take as much
// again (parse_json_body's bound) while the text is still held.
std::uint64_t body_charge(std::uint64_t length) { return 2 * length; }

constexpr std::uint64_t kTrimAfter = 16ull << 20;

ServerReply json_reply(int status, const Json& value) {
  ServerReply reply;
  reply.status = status;
  reply.set_header("Cache-Control", "no-store");
  reply.set_content(write_json(value), "application/json; charset=utf-8");
  return reply;
}

ServerReply error_reply(int status, const std::string& text) {
  return json_reply(status, Json{{"error", text}});
}

// The socket of one listening address, bound and listening; -1 with errno set.
int listen_socket(int family, int port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int bound = -1;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int bound_port(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

// The C callbacks hand everything to the server object.
MHD_Result on_request_c(void* cls, MHD_Connection* connection, const char*, const char* method,
                        const char*, const char* upload, size_t* upload_size, void** context) {
  return static_cast<LoopbackServer*>(cls)->on_request(connection, method, upload, upload_size, context)
             ? MHD_YES
             : MHD_NO;
}

void* on_uri_c(void* cls, const char* uri, MHD_Connection*) {
  return static_cast<LoopbackServer*>(cls)->on_uri(uri);
}

void on_completed_c(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  static_cast<LoopbackServer*>(cls)->on_completed(context);
}

void on_connection_c(void* cls, MHD_Connection* connection, void** socket_context,
                     MHD_ConnectionNotificationCode code) {
  static_cast<LoopbackServer*>(cls)->on_connection(connection, socket_context,
                                                    code == MHD_CONNECTION_NOTIFY_STARTED);
}

// Paths are decoded by the server itself (decoded_path), from the raw target.
size_t no_unescape(void*, MHD_Connection*, char* s) { return std::strlen(s); }

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  std::string name = key ? key : "";
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  headers->emplace_back(std::move(name), value ? value : "");
  return MHD_YES;
}

void free_string(void* cls) { delete static_cast<std::string*>(cls); }

// Hands the reply to libmicrohttpd: a file with its Range answered, or the body.
bool queue_reply(MHD_Connection* connection, const ServerRequest& request, ServerReply reply,
                 bool close_after) {
  MHD_Response* response = nullptr;
  int status = reply.status;
  if (reply.file) {
    const std::uint64_t size = reply.file->second;
    RangeAnswer range;
    if (status == 200 && request.has_header("range")) range = parse_range(request.header("range"), size);
    if (range.kind == RangeAnswer::unsatisfiable) {
      status = 416;
      reply.set_header("Content-Range", "bytes */" + std::to_string(size));
      response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    } else {
      const std::uint64_t first = range.kind == RangeAnswer::part ? range.first : 0;
      const std::uint64_t length = range.kind == RangeAnswer::part ? range.length : size;
      if (range.kind == RangeAnswer::part) {
        status = 206;
        reply.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                              std::to_string(first + length - 1) + "/" +
                                              std::to_string(size));
      }
      // libmicrohttpd closes the descriptor it is given with the response: a copy.
      const int fd = length == 0 ? -1 : ::fcntl(reply.file->first.get(), F_DUPFD_CLOEXEC, 0);
      if (fd >= 0) {
        response = MHD_create_response_from_fd_at_offset64(length, fd, first);
        if (!response) ::close(fd);
      } else {
        response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
      }
    }
    reply.set_header("Accept-Ranges", "bytes");
  } else {
    auto* body = new std::string(std::move(reply.body));
    response = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(),
                                                                      free_string, body);
    if (!response) delete body;
  }
  if (!response) return false;
  if (!reply.content_type.empty()) MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Cross-Origin-Resource-Policy", "same-origin");
  MHD_add_response_header(response, "Cross-Origin-Opener-Policy", "same-origin");
  MHD_add_response_header(response, "Content-Security-Policy", kPagePolicy);
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  if (close_after) MHD_add_response_header(response, "Connection", "close");
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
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

Result<int> LoopbackServer::bind(int port) {
  const auto failure = [&](const std::string& where) {
    return Err{"Impossible d'écouter sur " + where + ":" + std::to_string(port) + " (" +
               std::strerror(errno) + ")."};
  };
  int fd4 = -1, fd6 = -1;
  // Port 0: a port free on both addresses; a few tries when [::1] has it taken.
  for (int attempt = 0; attempt < 20; ++attempt) {
    fd4 = listen_socket(AF_INET, port);
    if (fd4 < 0) return failure(kLoopback4);
    const int chosen = bound_port(fd4);
    fd6 = listen_socket(AF_INET6, chosen);
    if (fd6 >= 0 || errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT) {
      port_ = chosen;
      break;
    }
    const int e = errno;
    ::close(fd4);
    fd4 = -1;
    errno = e;
    if (port != 0 || e != EADDRINUSE) return failure("[::1]");
  }
  if (fd4 < 0) return failure("[::1]");

  // poll(), not epoll: with epoll, libmicrohttpd 0.9.75 misses a client's close that
  // arrives with the last bytes it sent, and keeps a half-sent body (and its share of
  // the budget) until the deadline.
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME;
  for (const auto& [fd, family] : {std::pair(fd4, AF_INET), std::pair(fd6, AF_INET6)}) {
    if (fd < 0) continue;
    MHD_Daemon* daemon = MHD_start_daemon(
        flags | (family == AF_INET6 ? MHD_USE_IPv6 : 0), 0, nullptr, nullptr, &on_request_c, this,
        MHD_OPTION_LISTEN_SOCKET, fd,
        // Room above our own limit, kept by make_room: a connection closed to
        // make room is counted by libmicrohttpd until its next turn.
        MHD_OPTION_CONNECTION_LIMIT, 2 * limits_.connections,
        MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_seconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(256 * 1024),
        MHD_OPTION_CONNECTION_MEMORY_INCREMENT, static_cast<size_t>(64 * 1024),
        MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_URI_LOG_CALLBACK, &on_uri_c, this,
        MHD_OPTION_NOTIFY_COMPLETED, &on_completed_c, this,
        MHD_OPTION_NOTIFY_CONNECTION, &on_connection_c, this,
        MHD_OPTION_UNESCAPE_CALLBACK, &no_unescape, this,
        MHD_OPTION_END);
    if (!daemon) {
      ::close(fd);
      if (family == AF_INET6) continue;
      if (fd6 >= 0) ::close(fd6);
      errno = EINVAL;
      return failure(kLoopback4);
    }
    std::unique_lock lock(daemons_mutex_);
    daemons_.push_back(daemon);
  }
  watchdog_ = std::thread([this] { watch(); });
  return port_;
}

std::string LoopbackServer::address() const {
  return "http://" + std::string(kLoopback4) + ":" + std::to_string(port_) + "/";
}

void LoopbackServer::run() {
  std::unique_lock lock(mutex_);
  stopped_cv_.wait(lock, [&] { return stopped_; });
}

void LoopbackServer::stop() {
  std::vector<ExchangePtr> waiting;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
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
    for (MHD_Daemon* d : daemons_) MHD_stop_daemon(d);
    daemons_.clear();
  }
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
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
    case Exchange::fresh: {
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
      const Admission admission = admit(x->request, port_, limits_.max_body);
      if (admission.refusal || stopping_) {
        // Refused before its body is read: the connection ends with the reply, and
        // nothing sent after the head is ever read as a request.
        x->state = Exchange::answered;
        ServerReply reply = refusal_reply(x->request, admission.refusal.value_or(Refusal::busy));
        lock.unlock();
        return queue_reply(connection, x->request, std::move(reply), true);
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
    case Exchange::waiting:
      if (x->reply) break;  // gave up waiting: answered below
      // The budget had room at last.
      x->state = Exchange::reading;
      x->body.reserve(x->length);
      if (x->link) {
        x->link->phase = Link::body;
        x->link->deadline = Clock::now() + limits_.body_deadline;
      }
      [[fallthrough]];
    case Exchange::reading:
      if (*upload_size > 0) {
        const std::size_t n = std::min<std::uint64_t>(*upload_size, x->length - x->body.size());
        x->body.append(upload, n);
        *upload_size = 0;
        return true;
      }
      if (x->body.size() < x->length) return true;
      if (stopping_) {
        x->state = Exchange::answered;
        ServerReply reply = refusal_reply(x->request, Refusal::busy);
        lock.unlock();
        return queue_reply(connection, x->request, std::move(reply), true);
      }
      if (Status posted = dispatch(x); !posted) {
        x->state = Exchange::answered;
        const std::uint64_t give = std::exchange(x->held, 0);
        lock.unlock();
        if (give) budget_.give_back(give);
        return queue_reply(connection, x->request, error_reply(503, posted.error()), true);
      }
      return true;
    case Exchange::running:
      break;
    case Exchange::answered:
      return false;
  }
  // Resumed with its reply.
  x->state = Exchange::answered;
  ServerReply reply = x->reply ? std::move(*x->reply) : error_reply(500, "Erreur inattendue.");
  x->reply.reset();
  const bool close_after = x->close_after;
  lock.unlock();
  return queue_reply(connection, x->request, std::move(reply), close_after);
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
  // Routes that change something or call a service may take minutes: they get a
  // large pool of their own, so reading routes, pages and sounds never wait for them.
  // The task waits for mutex_, held here, so it never runs before the suspension.
  const bool slow = x->engine && !reading_route(x->request.target);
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

void LoopbackServer::finish(const ExchangePtr& x, ServerReply reply) {
  {
    std::lock_guard lock(mutex_);
    if (!suspended_.erase(x)) return;  // the server stopped and answered it
    x->reply = std::move(reply);
  }
  std::shared_lock lock(daemons_mutex_);
  if (!daemons_.empty()) MHD_resume_connection(x->connection);
}

void LoopbackServer::grant(const ExchangePtr& x) {
  bool resume = false;
  {
    std::lock_guard lock(mutex_);
    if (x->state == Exchange::waiting && !x->cancelled && suspended_.erase(x)) {
      x->held = x->charge;
      resume = true;
    }
  }
  if (!resume) {
    budget_.give_back(x->charge);
    return;
  }
  std::shared_lock lock(daemons_mutex_);
  if (!daemons_.empty()) MHD_resume_connection(x->connection);
}

ServerReply LoopbackServer::answer(Exchange& x) {
  if (x.engine) return answer_api(x);
  return answer_get(x.request);
}

ServerReply LoopbackServer::answer_api(Exchange& x) {
  // The raw target: a route path is matched exactly, escapes and queries included.
  ApiRequest api{x.request.target, nullptr};
  if (!x.body.empty()) {
    std::string text = std::move(x.body);
    auto body = parse_json_body(text);
    text = std::string();  // the text goes before the route runs: one copy at a time
    if (!body) return error_reply(400, "Corps JSON illisible : " + body.error());
    api.body = std::move(body).value();
  } else if (x.request.method == "POST" && !reading_route(x.request.target)) {
    return error_reply(400, "Corps JSON manquant : cette adresse demande un POST avec un corps JSON.");
  }
  ApiReply reply = route_api(state_, api);
  api.body = nullptr;
  if (reply) return json_reply(200, reply.value());
  return error_reply(reply.kind() == ErrKind::unknown_path ? 404 : 400, reply.error());
}

ServerReply LoopbackServer::answer_get(const ServerRequest& request) {
  for (const auto& [prefix, handler] : get_handlers_) {
    ServerReply reply;
    if (request.path.starts_with(prefix) && handler(request, reply)) return reply;
  }
  return error_reply(404, kUnknownPath);
}

ServerReply LoopbackServer::refusal_reply(const ServerRequest& request, Refusal refusal) const {
  const int status = refusal_status(refusal);
  ServerReply reply;
  if (wants_page(request)) {
    reply.status = status;
    reply.set_header("Cache-Control", "no-store");
    reply.set_content(refusal_page(refusal, preferred_language(request.header("accept-language")), port_),
                      "text/html; charset=utf-8");
  } else {
    reply = error_reply(status, refusal_text(refusal, port_));
  }
  if (refusal == Refusal::method) {
    reply.set_header("Allow", request.target.starts_with("/api/") && !reading_route(request.target)
                                  ? "POST"
                                  : "GET, HEAD, POST");
  }
  return reply;
}

// Ends the connections whose head or body is late, and the bodies that waited too
// long for room in the budget.
void LoopbackServer::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    stopped_cv_.wait_for(lock, std::chrono::milliseconds(100));
    if (stopping_) break;
    const auto now = Clock::now();
    std::vector<ExchangePtr> gave_up;
    for (Link* link : links_) {
      if (link->shut || now < link->deadline) continue;
      if (link->phase == Link::head || link->phase == Link::body) {
        // libmicrohttpd sees the connection end and closes it.
        ::shutdown(link->fd, SHUT_RDWR);
        link->shut = true;
      } else if (link->phase == Link::waiting) {
        const ExchangePtr& x = link->current;
        if (x && x->state == Exchange::waiting && budget_.cancel(x->ticket) && suspended_.erase(x)) {
          x->reply = refusal_reply(x->request, Refusal::busy);
          x->close_after = true;
          link->phase = Link::busy;
          gave_up.push_back(x);
        }
      }
    }
    if (gave_up.empty()) continue;
    lock.unlock();
    {
      std::shared_lock daemons(daemons_mutex_);
      for (const ExchangePtr& x : gave_up) {
        if (!daemons_.empty()) MHD_resume_connection(x->connection);
      }
    }
    lock.lock();
  }
}

}  // namespace tw
