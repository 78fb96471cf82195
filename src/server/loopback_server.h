#pragma once
// The engine over HTTP on this machine's loopback addresses, for the pages outside
// the desktop window: GET of a reading route, or POST of a JSON body to any route.
// Only pages of this server's own origin may use it: it spends the user's paid credit
// and holds the keys. See request_policy.h for what is refused, and the README.
//
// Built on Boost.Beast over Boost.Asio, which own the sockets: one thread accepts,
// reads, frames and writes every connection (a session each, one timer each), so a
// slow client holds up no one; a whole request is answered on a pool (reading routes,
// pages and sounds on a small one, every other route on a large one) that posts its
// reply back to the session, and that thread stays free while a service call takes
// minutes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/result.h"
#include "engine/work_pool.h"
#include "server/body_budget.h"
#include "server/request_policy.h"
#include "server/server_message.h"

namespace tw {

struct ServerLimits {
  // The largest body: a picture of the largest size a route takes, as a data URL.
  std::uint64_t max_body = 160ull << 20;
  // Bodies held at once, from admission until the route answered (see BodyBudget).
  std::uint64_t body_budget = 384ull << 20;
  // From the connection's start (or the end of its previous reply) to the end of the
  // request's head; from there to the end of its body; and for a body to wait for
  // room in the budget.
  std::chrono::milliseconds head_deadline{10'000};
  std::chrono::milliseconds body_deadline{60'000};
  std::chrono::milliseconds budget_wait{300'000};
  // Open connections per listening address; past that, a new one takes the slot of
  // the oldest that has not sent a whole head, or is closed at once when there is none.
  unsigned connections = 512;
  // Seconds a reply may wait for the client to take its next bytes.
  unsigned idle_seconds = 60;
  // Threads for route calls (each may wait minutes on a service) and for the rest.
  std::size_t route_threads = 256;
  std::size_t quick_threads = 4;
};

struct ServerCounts {
  std::uint64_t bodies_in_use = 0;  // bytes of the budget taken now
  std::uint64_t bodies_peak = 0;    // the most ever taken at once
  std::size_t connections = 0;      // open now, every address together
};

class LoopbackServer {
 public:
  explicit LoopbackServer(AppState state, ServerLimits limits = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Before bind(): GET requests whose decoded path starts with the prefix.
  void add_get_handler(std::string prefix, GetHandler handler);

  // Listens on 127.0.0.1 and, when the machine has it, on [::1], at the same port;
  // port 0 picks one free on both. Requests are answered from then on. Gives the port.
  Result<int> bind(int port);
  // "http://127.0.0.1:PORT/"
  std::string address() const;
  bool listens_on_ipv6() const;
  // Blocks until stop().
  void run();
  // Stops listening; requests waiting for the budget or for their route get 503, and
  // every connection closes. Waits for nothing else: route calls under way finish on
  // their threads when the object ends. A call made while another thread stops the
  // server returns once that one is done.
  void stop();

  ServerCounts counts() const;

  // Inside the server's files (server_session.h).
  struct Network;
  class Session;

 private:
  // On the network thread: a whole request goes to its pool, which posts the reply
  // back to the session. Fails, changing nothing, when no thread can run it.
  Status dispatch(const std::shared_ptr<Session>& session, ServerRequest request, std::string body,
                  bool engine, std::uint64_t held);
  ServerReply answer(const ServerRequest& request, std::string body, bool engine);
  ServerReply answer_api(const ServerRequest& request, std::string body);
  ServerReply answer_get(const ServerRequest& request);
  ServerReply refusal_reply(const ServerRequest& request, Refusal refusal) const;
  void release_budget(std::uint64_t held);
  void accept(std::size_t listener);
  void make_room(std::size_t listener);

  AppState state_;
  ServerLimits limits_;
  std::vector<std::pair<std::string, GetHandler>> get_handlers_;
  int port_ = 0;

  BodyBudget budget_;
  // Guards stopping_ and stopped_.
  mutable std::mutex mutex_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::condition_variable stopped_cv_;

  std::unique_ptr<Network> net_;
  // Last: destroyed first, so that no task outlives the state it uses.
  std::unique_ptr<WorkPool> quick_;
  std::unique_ptr<WorkPool> routes_;
};

}  // namespace tw
