#pragma once
// The engine over HTTP on this machine's loopback addresses, for the pages outside
// the desktop window: GET of a reading route, or POST of a JSON body to any route.
// Only pages of this server's own origin may use it: it spends the user's paid credit
// and holds the keys. See request_policy.h for what is refused, and the README.
//
// Built on GNU libmicrohttpd: one polling thread per address reads every request, so
// a slow client holds up no one; a request is answered on a pool of its own (reading
// routes, pages and sounds on a small one, every other route on a large one), and
// the poller stays free while a service call takes minutes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/app_state.h"
#include "engine/result.h"
#include "server/body_budget.h"
#include "server/head_gate.h"
#include "server/server_message.h"
#include "server/request_policy.h"
#include "engine/work_pool.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace tw {

struct ServerLimits {
  // The largest body: a picture of the largest size a route takes, as a data URL.
  std::uint64_t max_body = 160ull << 20;
  // Bodies held at once, from admission until the route answered (see BodyBudget).
  std::uint64_t body_budget = 384ull << 20;
  // From the connection's start (or the end of its previous request) to the end of
  // the request's head; from there to the end of its body; and for a body to wait
  // for room in the budget.
  std::chrono::milliseconds head_deadline{10'000};
  std::chrono::milliseconds body_deadline{60'000};
  std::chrono::milliseconds budget_wait{300'000};
  // Open connections per listening address; past that, a new one takes the slot of
  // the oldest that has not sent a whole head, or is closed at once when there is none.
  unsigned connections = 512;
  // Seconds a connection may stay silent while a reply is sent to it.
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
  bool listens_on_ipv6() const { return daemons_.size() > 1; }
  // Blocks until stop().
  void run();
  // Stops listening; requests still waiting for a route get 503. Waits for nothing
  // else: route calls under way finish on their threads when the object ends. A call
  // made while another thread stops the server returns once that one is done.
  void stop();

  ServerCounts counts() const;

  // The libmicrohttpd callbacks (public for the C glue only).
  struct Exchange;
  struct Link;
  int on_request(MHD_Connection* connection, const char* method, const char* upload,
                 std::size_t* upload_size, void** context);
  void* on_uri(const char* uri);
  void on_completed(void** context);
  void on_connection(MHD_Connection* connection, void** socket_context, bool started);

 private:
  using Clock = std::chrono::steady_clock;
  using ExchangePtr = std::shared_ptr<Exchange>;

  // on_request by the exchange's state, under mutex_ (let go before a reply is queued).
  bool on_head(MHD_Connection* connection, const char* method, const ExchangePtr& x,
               std::unique_lock<std::mutex>& lock);
  void start_body(Exchange& x);
  bool on_body(MHD_Connection* connection, const char* upload, std::size_t* upload_size,
               const ExchangePtr& x, std::unique_lock<std::mutex>& lock);
  bool on_resumed(MHD_Connection* connection, const ExchangePtr& x, std::unique_lock<std::mutex>& lock);
  bool answer_now(MHD_Connection* connection, Exchange& x, std::unique_lock<std::mutex>& lock,
                  ServerReply reply, bool close_after);
  // Answers a request whose body is in: on a pool, then resumes its connection.
  Status dispatch(const ExchangePtr& x);
  void suspend(const ExchangePtr& x);
  void make_room(Link& fresh);
  void finish(const ExchangePtr& x, ServerReply reply);
  void grant(const ExchangePtr& x);
  ServerReply answer(Exchange& x);
  ServerReply answer_api(Exchange& x);
  ServerReply answer_get(const ServerRequest& request);
  ServerReply refusal_reply(const ServerRequest& request, Refusal refusal) const;
  void release_budget(Exchange& x);
  void watch();

  AppState state_;
  ServerLimits limits_;
  std::vector<std::pair<std::string, GetHandler>> get_handlers_;
  int port_ = 0;

  BodyBudget budget_;
  // Guards every Exchange's and Link's state, the sets below and stopping_.
  mutable std::mutex mutex_;
  std::unordered_set<Link*> links_;
  std::unordered_set<ExchangePtr> suspended_;
  bool stopping_ = false;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  // Held shared while a connection is resumed, exclusive once the daemons go.
  std::shared_mutex daemons_mutex_;
  std::vector<MHD_Daemon*> daemons_;
  // Before the daemons: it hands them each connection once its heads are checked.
  HeadGate gate_;
  std::thread watchdog_;

  // Last: destroyed first, so that no task outlives the state it uses.
  std::unique_ptr<WorkPool> quick_;
  std::unique_ptr<WorkPool> routes_;
};

}  // namespace tw
