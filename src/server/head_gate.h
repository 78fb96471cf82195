#pragma once
// Stands between the clients and libmicrohttpd: every request head is read and
// checked here before libmicrohttpd gets it. A head that libmicrohttpd would refuse
// by itself (a malformed length, no Host, a head too large, another HTTP version, a
// malformed line), with its own English page, none of our headers and, for some,
// its status line twice, never reaches it: a head of the gate's own takes its place,
// which the server answers with its refusal, after the replies to the requests
// before it, and the connection closes. A line end that two parties could read
// differently (a bare CR or LF) never reaches it either. Bodies and replies pass as
// they come.
#include <microhttpd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/request_policy.h"

namespace tw {

// Longest request head read, its empty line included.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

struct HeadCheck {
  std::optional<Refusal> refusal;
  // The body's bytes after the head; none when the server refuses its framing
  // itself (several lengths, Transfer-Encoding), so that the bytes after it are
  // never read as a head here.
  std::optional<std::uint64_t> body_length;
};

// The refusal that a head put in place by the gate names; none for any other head.
std::optional<Refusal> gate_refusal(const ServerRequest& request);

// A whole head, from its request line to its empty line.
HeadCheck check_head(std::string_view head);
// The start of a head, its first `checked` bytes seen already: a refusal as soon as
// what came shows one.
std::optional<Refusal> check_head_start(std::string_view start, std::size_t checked = 0);

class HeadGate {
 public:
  HeadGate();
  ~HeadGate();
  HeadGate(const HeadGate&) = delete;
  HeadGate& operator=(const HeadGate&) = delete;

  // Connections accepted on `listen_fd` go to `daemon`, which listens on no socket of
  // its own. Before start().
  void add_listener(int listen_fd, MHD_Daemon* daemon);
  // False with errno set when the gate's thread cannot start.
  bool start();
  // Closes the listeners and every connection.
  void stop();

 private:
  struct Pipe;
  void run();
  void accept_from(int listen_fd, MHD_Daemon* daemon);
  // One turn of a connection: what poll said of its two ends.
  void step(Pipe& p, short client, short inner, std::string& data);

  std::vector<std::pair<int, MHD_Daemon*>> listeners_;
  std::vector<std::unique_ptr<Pipe>> pipes_;
  int wake_ = -1;  // an eventfd: stop() wakes the thread with it
  std::thread thread_;
};

}  // namespace tw
