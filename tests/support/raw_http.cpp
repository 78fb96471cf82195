/*
 * Parses HTTP/1.1 responses out of raw bytes and drives a blocking TCP socket to the loopback
 * address. RawConnection collects received bytes in pending_ through receive(), which both
 * read_all and read_response build on. read_response cuts whole responses off the front of
 * pending_ with first_response, and any bytes of the next response stay there for the following
 * call. A response is whole only once its blank line and as many body bytes as its Content-Length
 * gives have arrived; a missing length means an empty body. Once closed_ is set by an end of
 * stream or a read error, every later receive returns false at once.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "engine/text.h"

namespace tw::test {
namespace {

// Skips the status line before the first CRLF, then returns the space-trimmed value of the first
// line whose text before the colon matches `name` under same_ascii. A head with no CRLF yields "".
std::string header_in(std::string_view head, std::string_view name) {
  std::size_t start = head.find("\r\n");
  while (start != std::string_view::npos && start + 2 < head.size()) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    // first_response cuts the head before the blank line, so the last header has no CRLF after it
    // and runs to the end of the head.
    const std::string_view line = head.substr(start, end == std::string_view::npos ? head.size() - start : end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && same_ascii(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      return std::string(value);
    }
    // After the last line `end` is npos, which ends the loop.
    start = end;
  }
  return {};
}

// The length of the first whole response in `bytes`, or 0 when it is not all there.
std::size_t first_response(std::string_view bytes, RawResponse& out) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return 0;
  out.head = std::string(bytes.substr(0, end));
  // In "HTTP/1.1 200 OK" the code starts at offset 9, and atoi stops at the space, giving 200. A
  // head of 12 bytes or fewer gets 0.
  out.status = out.head.size() > 12 ? std::atoi(out.head.c_str() + 9) : 0;
  const std::string length = header_in(out.head, "content-length");
  // A length that is not a number parses as 0 and so means an empty body.
  const std::size_t size = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
  // Example: a 40-byte head with length 12 needs 40 + 4 + 12 = 56 bytes; with 50 received this
  // returns 0 and the caller waits for more.
  if (bytes.size() < end + 4 + size) return 0;
  out.body = std::string(bytes.substr(end + 4, size));
  return end + 4 + size;
}

}  // namespace

std::string RawResponse::header(std::string_view name) const { return header_in(head, name); }

// Takes responses off the front until none is whole. Any leftover byte fails the current test
// without stopping it, and the responses already parsed are still returned.
std::vector<RawResponse> parse_responses(std::string_view bytes) {
  std::vector<RawResponse> out;
  for (;;) {
    RawResponse r;
    const std::size_t used = first_response(bytes, r);
    if (used == 0) {
      if (!bytes.empty()) ADD_FAILURE() << "bytes past the responses:\n" << bytes;
      return out;
    }
    out.push_back(std::move(r));
    bytes.remove_prefix(used);
  }
}

// When socket or connect fails, fd_ ends at -1 and connected() reports false; nothing throws.
RawConnection::RawConnection(int port, bool ipv6) {
  // SOCK_CLOEXEC keeps this socket out of programs that tests later exec.
  fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  int connected = -1;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (connected != 0) close();
}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// One send may take only part of the bytes, so this loops until all are out and retries on EINTR.
// MSG_NOSIGNAL turns writing to a closed peer into an error return instead of a SIGPIPE that would
// end the test process.
bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t RawConnection::send_some(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_DONTWAIT returns instead of blocking once the socket buffer is full, so the result falls
    // short of the size when the peer has stopped reading.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

void RawConnection::shut_write() { ::shutdown(fd_, SHUT_WR); }

// Reads at most 64 KiB per call and returns after the first recv that yields bytes. A poll timeout
// leaves closed_ unset, which is how callers tell silence from a close.
bool RawConnection::receive(std::chrono::milliseconds wait) {
  char buffer[1 << 16];
  for (;;) {
    if (fd_ < 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 is end of stream and a negative result is a reset; both mark the connection closed.
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

// Also hands over and empties whatever an earlier read_response left in pending_.
std::string RawConnection::read_all(std::chrono::milliseconds quiet) {
  while (receive(quiet)) {
  }
  return std::exchange(pending_, {});
}

// Tries pending_ first, so responses that arrived together come out one per call with no wait. The
// deadline is fixed once, and each receive waits only for the time left.
std::optional<RawResponse> RawConnection::read_response(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    RawResponse r;
    if (const std::size_t used = first_response(pending_, r)) {
      pending_.erase(0, used);
      return r;
    }
    // The rounding is down to whole milliseconds, so less than 1 ms left counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !receive(left)) return std::nullopt;
  }
}

std::string request_head(const std::string& method, const std::string& target, int port,
                         const std::string& extra) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
         "\r\n";
}

}  // namespace tw::test
