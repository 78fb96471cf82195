#pragma once
// HTTP spoken by hand over a TCP socket to 127.0.0.1 or [::1]: for the requests no
// well-behaved client sends (smuggled, pipelined, trickled, truncated).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::test {

struct RawResponse {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  // The first value of a header (any case), or "".
  std::string header(std::string_view name) const;
};

// The responses found one after another in the bytes a connection received. Bytes
// left over (a response cut short, or more than its length said) fail the test.
std::vector<RawResponse> parse_responses(std::string_view bytes);

class RawConnection {
 public:
  explicit RawConnection(int port, bool ipv6 = false);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the peer refused the bytes (closed or reset).
  bool send(std::string_view bytes);
  // What the socket takes without waiting: a client that will not read the replies.
  std::size_t send_some(std::string_view bytes);
  // Tells the peer that nothing more comes (shutdown SHUT_WR), as `nc -N` does.
  void shut_write();
  // Everything received until the peer closes, or until `quiet` passes with nothing
  // new; `closed()` tells which.
  std::string read_all(std::chrono::milliseconds quiet = std::chrono::milliseconds(10000));
  // One whole response, or none when the peer closed or `timeout` passed first.
  std::optional<RawResponse> read_response(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Whether the peer closed (or reset) the connection.
  bool closed() const { return closed_; }
  void close();

 private:
  // Waits up to `wait` for bytes and appends them to pending_; false on silence or close.
  bool receive(std::chrono::milliseconds wait);

  int fd_ = -1;
  bool closed_ = false;
  std::string pending_;
};

// "Host: 127.0.0.1:PORT" and the rest of a request head; `extra` lines end in "\r\n".
std::string request_head(const std::string& method, const std::string& target, int port,
                         const std::string& extra = {});

}  // namespace tw::test
