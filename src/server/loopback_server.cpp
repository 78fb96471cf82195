#include "server/loopback_server.h"

#include <fcntl.h>
#include <malloc.h>

#include <algorithm>

#include "engine/router.h"
#include "server/server_session.h"

namespace tw {
namespace {

constexpr std::uint64_t kTrimAfter = 16ull << 20;

// Accepting again after the system refused a descriptor (EMFILE): the sessions that
// end meanwhile give theirs back.
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);

// How long stop() lets the last replies (503 to what was under way) go out.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

}  // namespace

LoopbackServer::LoopbackServer(AppState state, ServerLimits limits)
    : state_(std::move(state)),
      limits_(limits),
      budget_(std::max(limits.body_budget, body_charge(limits.max_body))),
      net_(std::make_unique<Network>()),
      quick_(std::make_unique<WorkPool>(limits.quick_threads)),
      routes_(std::make_unique<WorkPool>(limits.route_threads)) {}

LoopbackServer::~LoopbackServer() {
  stop();
  // Route calls still under way end first; their replies go nowhere. The sessions
  // they held end with the network.
  routes_.reset();
  quick_.reset();
  net_->ending = true;
  net_.reset();
}

void LoopbackServer::add_get_handler(std::string prefix, GetHandler handler) {
  get_handlers_.emplace_back(std::move(prefix), std::move(handler));
}

void LoopbackServer::run() {
  std::unique_lock lock(mutex_);
  stopped_cv_.wait(lock, [&] { return stopped_; });
}

void LoopbackServer::stop() {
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
  Network& net = *net_;
  if (net.thread.joinable()) {
    asio::post(net.io, [&net] {
      for (auto& l : net.listeners) {
        beast::error_code ignored;
        l.acceptor.close(ignored);
        l.retry.cancel();
      }
      // A session may end while it is told to stop: walk a copy.
      std::vector<std::weak_ptr<Session>> open;
      for (Session* s : net.sessions) open.push_back(s->weak_from_this());
      for (auto& weak : open)
        if (auto s = weak.lock()) s->stop();
    });
    {
      std::unique_lock lock(net.ended_mutex);
      net.ended.wait_for(lock, kStopGrace, [&] { return net.open == 0; });
    }
    net.io.stop();
    net.thread.join();
  }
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
  c.connections = net_->open;
  return c;
}

void LoopbackServer::accept(std::size_t listener) {
  Network::Listener& l = net_->listeners[listener];
  l.acceptor.async_accept([this, listener](beast::error_code ec, tcp::socket socket) {
    Network::Listener& l = net_->listeners[listener];
    if (ec == asio::error::operation_aborted || !l.acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors (or another passing failure): try again in a moment
      // rather than at once, which would spin.
      l.retry.expires_after(kAcceptRetry);
      l.retry.async_wait([this, listener](beast::error_code e) {
        if (!e) accept(listener);
      });
      return;
    }
    make_room(listener);
    if (net_->open_from[listener] < limits_.connections) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      // As every descriptor of the process: a program it starts holds no connection open.
      ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
      std::make_shared<Session>(*this, std::move(socket), listener)->start();
    }
    accept(listener);
  });
}

// With every slot of the address taken, the oldest connection that has not sent a
// whole head gives its slot to the new one, so clients that only open connections
// never keep a request out; when every slot holds a request, the new connection is
// the one closed.
void LoopbackServer::make_room(std::size_t listener) {
  if (net_->open_from[listener] < limits_.connections) return;
  const auto oldest = std::find_if(net_->sessions.begin(), net_->sessions.end(), [&](Session* s) {
    return s->listener() == listener && s->reading_head();
  });
  if (oldest != net_->sessions.end()) (*oldest)->end();
}

Status LoopbackServer::dispatch(const std::shared_ptr<Session>& session, ServerRequest request, std::string body,
                                bool engine, std::uint64_t held) {
  // Routes that change something, call a service or wait on the sound library may take
  // minutes: they get a large pool of their own, so status, pages and sounds never wait
  // for them.
  const bool slow = engine && !route_answers_at_once(request.target);
  std::function<void()> task = [this, session, request = std::move(request), body = std::move(body), engine,
                                held]() mutable {
    ServerReply reply;
    try {
      reply = answer(request, std::move(body), engine);
    } catch (const std::exception& e) {
      reply = error_reply(500, std::string("Erreur inattendue : ") + e.what());
    } catch (...) {
      reply = error_reply(500, "Erreur inattendue.");
    }
    release_budget(held);
    asio::post(net_->io, [session, reply = std::move(reply)]() mutable { session->reply(std::move(reply), false); });
  };
  return (slow ? routes_ : quick_)->post(task);
}

void LoopbackServer::release_budget(std::uint64_t held) {
  if (!held) return;
  budget_.give_back(held);
  // The parsed value of a large body leaves many small blocks: give them back to
  // the system rather than keep the process at its peak.
  if (held >= kTrimAfter) ::malloc_trim(0);
}

}  // namespace tw
