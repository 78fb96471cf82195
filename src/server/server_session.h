#pragma once
// What the server's files share inside: the network thread, one session per
// connection, and the replies as Beast writes them. Not for callers of the server.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <list>
#include <optional>
#include <string>
#include <thread>

#include "engine/disk.h"
#include "engine/json.h"
#include "server/loopback_server.h"

namespace tw {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Longest request head read, its empty line included.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// A reply's bytes as Beast writes them: a text, or a part of an open file read as it
// is sent, so that a long sound is never held whole. Nothing for a HEAD.
struct ReplyBody {
  struct value_type {
    std::string text;
    Fd file;  // when open, `length` bytes of it from `first` instead of the text
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    bool head_only = false;
  };
  static std::uint64_t size(const value_type& v) { return v.file ? v.length : v.text.size(); }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec);

   private:
    const value_type& body_;
    std::uint64_t sent_ = 0;
    char chunk_[64 * 1024];
  };
};

using Response = http::response<ReplyBody>;

// A body is counted twice: its text, and the parsed value that may take as much
// again (parse_json_body's bound) while the text is still held.
inline std::uint64_t body_charge(std::uint64_t length) { return 2 * length; }

ServerReply json_reply(int status, const Json& value);
ServerReply error_reply(int status, const std::string& text);
// The reply as sent: its Range answered, the four headers every reply carries, and
// `Connection: close` when the connection ends after it.
Response http_response(const ServerRequest& request, ServerReply reply, bool close_after, unsigned version);

// The listening sockets and the thread that runs every connection.
struct LoopbackServer::Network {
  struct Listener {
    tcp::acceptor acceptor;
    asio::steady_timer retry;  // after the system refused a descriptor
  };
  // Every open session, oldest first, and how many came from each address: on the
  // network thread only. Before `io`, whose end may end the last sessions.
  std::list<Session*> sessions;
  std::vector<std::size_t> open_from;
  std::atomic<std::size_t> open{0};
  // Set as the object ends: the sessions still held end with `io`, and give nothing back.
  bool ending = false;
  // Notified as the last session leaves.
  std::mutex ended_mutex;
  std::condition_variable ended;
  asio::io_context io{1};
  std::vector<Listener> listeners;
  std::thread thread;
};

// One TCP connection, from accept to close, on the network thread only: reads a head,
// admits or refuses it, waits for the budget, reads the body, hands the request to a
// pool, writes the reply, then reads the next head. Kept alive by its pending
// operations (and by the route call that will post its reply).
class LoopbackServer::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(LoopbackServer& server, tcp::socket socket, std::size_t listener);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start();
  // The reply of the request's route, from its pool.
  void reply(ServerReply reply, bool close_after);
  // Closes the connection now, whatever it was doing; its slot is free at once.
  void end();
  // The server stops: a request waiting for the budget or its route gets 503.
  void stop();
  // Has not sent a whole head since it opened or since its last reply.
  bool reading_head() const { return phase_ == Phase::head; }
  std::size_t listener() const { return listener_; }

 private:
  enum class Phase { head, budget, body, route, writing, closing, ended };

  void read_head();
  void new_parser();
  void parse_head();
  void on_head_error(beast::error_code ec);
  void admit_head();
  void on_granted();
  void read_body();
  void on_body(beast::error_code ec);
  void run_route();
  void write_some();
  void on_written(beast::error_code ec);
  void refuse(Refusal refusal);
  void close_after_reply();
  void drain();
  // One timer for every deadline: when it passes, on_deadline acts on the phase.
  void deadline(Clock::duration after);
  void on_deadline();
  void leave();

  LoopbackServer& server_;
  Network& net_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t timer_turn_ = 0;  // a wait that a later deadline replaced does nothing
  std::size_t listener_;
  std::list<Session*>::iterator place_;
  bool listed_ = true;
  Phase phase_ = Phase::head;

  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t head_bytes_ = 0;  // of the head, taken by the parser already
  bool folded_ = false;
  ServerRequest request_;
  Admission admission_;
  std::uint64_t held_ = 0;  // budget bytes taken for the body, given back once
  BodyBudget::Ticket ticket_ = 0;

  std::optional<Response> response_;
  std::optional<http::response_serializer<ReplyBody>> serializer_;
  bool close_after_ = false;
};

}  // namespace tw
