#include "server/head_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <system_error>

#include "engine/disk.h"
#include "engine/text.h"

namespace tw {
namespace {

// Bytes held on their way in either direction before the sender is read no more.
constexpr std::size_t kHeldBytes = 64 * 1024;

bool token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return token_char(static_cast<unsigned char>(c)); });
}

bool control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Every CR followed by LF and every LF preceded by CR.
bool clean_line_ends(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] != '\n') return false;
  }
  return true;
}

// "METHOD target HTTP/1.x": none when it is one, else its refusal.
std::optional<Refusal> request_line_fault(std::string_view line, bool& http11) {
  const std::size_t first = line.find(' '), last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return Refusal::malformed;
  const std::string_view target = line.substr(first + 1, last - first - 1), version = line.substr(last + 1);
  if (!token(line.substr(0, first)) || target.empty() ||
      std::any_of(target.begin(), target.end(), [](char c) { return c == ' ' || control(static_cast<unsigned char>(c)); }))
    return Refusal::malformed;
  if (version.size() != 8 || !version.starts_with("HTTP/") || !std::isdigit(static_cast<unsigned char>(version[5])) ||
      version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
    return Refusal::malformed;
  if (version[5] != '1') return Refusal::version;
  http11 = version[7] != '0';
  return std::nullopt;
}

constexpr std::string_view kRefusalHeader = "x-tarnwick-gate-refusal";

// The head put in place of a refused one: the server answers it with the refusal and
// closes the connection.
std::string refusal_head(Refusal refusal) {
  return "GET /refused HTTP/1.1\r\nHost: gate\r\n" + std::string(kRefusalHeader) + ": " +
         std::to_string(static_cast<int>(refusal)) + "\r\n\r\n";
}

}  // namespace

std::optional<Refusal> gate_refusal(const ServerRequest& request) {
  if (!request.has_header(kRefusalHeader)) return std::nullopt;
  const int number = std::atoi(request.header(kRefusalHeader).c_str());
  if (number < 0 || number > static_cast<int>(Refusal::busy)) return Refusal::malformed;
  return static_cast<Refusal>(number);
}

std::optional<Refusal> check_head_start(std::string_view start, std::size_t checked) {
  // From the byte before the new ones: a CR and its LF may come apart.
  if (!clean_line_ends(start.substr(checked == 0 ? 0 : checked - 1))) return Refusal::malformed;
  if (start.size() > kMaxHeadBytes) return Refusal::head_too_large;
  return std::nullopt;
}

HeadCheck check_head(std::string_view head) {
  HeadCheck out;
  const auto refuse = [&](Refusal r) {
    out.refusal = r;
    return out;
  };
  if (auto fault = check_head_start(head)) return refuse(*fault);
  std::size_t end = head.find("\r\n");
  bool http11 = false;
  if (auto fault = request_line_fault(head.substr(0, end), http11)) return refuse(*fault);
  bool host = false, encoded = false, overflow = false;
  std::size_t lengths = 0;
  std::uint64_t length = 0;
  for (std::size_t at = end + 2; (end = head.find("\r\n", at)) != at && end != std::string_view::npos; at = end + 2) {
    const std::string_view line = head.substr(at, end - at);
    const std::size_t colon = line.find(':');
    // A space before the colon or at the start of the line (a folded line) is no header.
    if (colon == std::string_view::npos || !token(line.substr(0, colon))) return refuse(Refusal::malformed);
    const std::string_view value = trimmed_blanks(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](char c) { return control(static_cast<unsigned char>(c)); }))
      return refuse(Refusal::malformed);
    const std::string name = ascii_lower(line.substr(0, colon));
    host |= name == "host";
    encoded |= name == "transfer-encoding";
    if (name != "content-length") continue;
    ++lengths;
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return refuse(Refusal::bad_framing);
    for (const char digit : value) {
      const std::uint64_t d = static_cast<std::uint64_t>(digit - '0');
      overflow |= length > (UINT64_MAX - d) / 10;
      length = length * 10 + d;
    }
  }
  if (http11 && !host) return refuse(Refusal::malformed);
  if (overflow) return refuse(Refusal::too_large);
  if (!encoded && lengths <= 1) out.body_length = length;
  return out;
}

// One client's connection and libmicrohttpd's end of it.
struct HeadGate::Pipe {
  enum Mode { heads, body, through, refusing };
  Fd client, inner;
  Mode mode = heads;
  std::string head;       // the head being read
  std::uint64_t body_left = 0;
  std::string to_inner;   // for libmicrohttpd
  std::string to_client;  // its replies, then ours
  bool client_done = false;  // the client sends no more (or is no more read)
  bool inner_shut = false;   // libmicrohttpd was told there is no more
  bool inner_done = false;   // libmicrohttpd closed its end
  bool broken = false;
  bool closing = false;      // every reply sent: read and dropped until close_at
  std::chrono::steady_clock::time_point close_at;

  // The client's bytes: heads checked, bodies passed on.
  void take(std::string_view data) {
    while (!data.empty()) {
      if (mode == refusing) return;  // read and dropped: nothing after a refused head is a request
      if (mode == through) {
        to_inner.append(data);
        return;
      }
      if (mode == body) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(body_left, data.size()));
        to_inner.append(data.substr(0, n));
        data.remove_prefix(n);
        if ((body_left -= n) == 0) mode = heads;
        continue;
      }
      // Empty lines before a request line are none.
      while (head.empty() && data.starts_with("\r\n")) data.remove_prefix(2);
      if (data.empty()) return;
      // The head takes what it can hold, up to its empty line; the rest follows it.
      const std::size_t old = head.size();
      head.append(data.substr(0, kMaxHeadBytes + 1 - old));
      const std::size_t end = head.find("\r\n\r\n", old < 3 ? 0 : old - 3);
      head.resize(end == std::string::npos ? head.size() : end + 4);
      data.remove_prefix(head.size() - old);
      if (end == std::string::npos) {
        if (auto fault = check_head_start(head, old)) refuse(*fault);
        return;
      }
      const HeadCheck check = check_head(head);
      if (check.refusal) return refuse(*check.refusal);
      to_inner += head;
      head.clear();
      if (!check.body_length) mode = through;
      else if ((body_left = *check.body_length) > 0) mode = body;
    }
  }

  void refuse(Refusal refusal) {
    mode = refusing;
    to_inner += refusal_head(refusal);
    head.clear();
  }
};

HeadGate::HeadGate() = default;

HeadGate::~HeadGate() { stop(); }

void HeadGate::add_listener(int listen_fd, MHD_Daemon* daemon) {
  ::fcntl(listen_fd, F_SETFL, ::fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  listeners_.emplace_back(listen_fd, daemon);
}

bool HeadGate::start() {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return false;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return false;
  }
  return true;
}

void HeadGate::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
    }
    thread_.join();
  }
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
  for (const auto& [fd, daemon] : listeners_) ::close(fd);
  listeners_.clear();
  pipes_.clear();
}

void HeadGate::accept_from(int listen_fd, MHD_Daemon* daemon) {
  for (;;) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    Fd client(::accept4(listen_fd, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) return;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) continue;
    auto pipe = std::make_unique<Pipe>();
    pipe->client = std::move(client);
    pipe->inner = Fd(ends[0]);
    // libmicrohttpd owns its end from here, and closes it even when it refuses it.
    if (MHD_add_connection(daemon, ends[1], reinterpret_cast<sockaddr*>(&address), size) != MHD_YES) continue;
    pipes_.push_back(std::move(pipe));
  }
}

namespace {

enum class Read { some, none, closed };

// Reads what is there into `out`: closed when the peer closed its side or failed.
Read read_into(int fd, std::string& out) {
  char buffer[64 * 1024];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n > 0) {
    out.assign(buffer, static_cast<std::size_t>(n));
    return Read::some;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::none;
  return Read::closed;
}

// Sends what it can of `bytes`; false when the peer is gone.
bool send_from(int fd, std::string& bytes) {
  const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n >= 0) {
    bytes.erase(0, static_cast<std::size_t>(n));
    return true;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// How long a connection whose replies are all sent is still read and dropped before it
// is closed: closed with bytes unread, it would be reset, and the client could lose
// the last reply.
constexpr auto kLinger = std::chrono::seconds(1);

}  // namespace

void HeadGate::run() {
  std::vector<pollfd> polled;
  std::string data;
  for (;;) {
    polled.clear();
    polled.push_back({wake_, POLLIN, 0});
    for (const auto& [fd, daemon] : listeners_) polled.push_back({fd, POLLIN, 0});
    auto wait = std::chrono::milliseconds(-1);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& p : pipes_) {
      const bool read_client = !p->client_done && p->to_inner.size() < kHeldBytes;
      const bool read_inner = !p->inner_done && p->to_client.size() < kHeldBytes;
      polled.push_back({p->client.get(),
                        static_cast<short>((read_client ? POLLIN : 0) | (p->to_client.empty() ? 0 : POLLOUT)), 0});
      polled.push_back({p->inner.get(),
                        static_cast<short>((read_inner ? POLLIN : 0) | (p->to_inner.empty() ? 0 : POLLOUT)), 0});
      if (p->closing) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(p->close_at - now, std::chrono::steady_clock::duration::zero()));
        if (wait.count() < 0 || left < wait) wait = left;
      }
    }
    if (::poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) return;
    if (polled[0].revents) return;
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      if (polled[1 + i].revents) accept_from(listeners_[i].first, listeners_[i].second);
    }
    const std::size_t first = 1 + listeners_.size();
    for (std::size_t i = 0; first + 2 * i < polled.size(); ++i) step(*pipes_[i], polled[first + 2 * i].revents,
                                                                  polled[first + 2 * i + 1].revents, data);
    const auto after = std::chrono::steady_clock::now();
    std::erase_if(pipes_, [&](const std::unique_ptr<Pipe>& p) {
      return p->broken || (p->closing && (p->client_done || after >= p->close_at));
    });
  }
}

void HeadGate::step(Pipe& p, short client, short inner, std::string& data) {
  constexpr short readable = POLLIN | POLLHUP | POLLERR;
  if ((client & readable) && !p.client_done) {
    const Read got = read_into(p.client.get(), data);
    if (got == Read::some && !p.closing) p.take(data);
    p.client_done = got == Read::closed;
  }
  if ((inner & readable) && !p.inner_done) {
    const Read got = read_into(p.inner.get(), data);
    if (got == Read::some) p.to_client += data;
    p.inner_done = got == Read::closed;
  }
  if (client & POLLOUT) p.broken |= !send_from(p.client.get(), p.to_client);
  // libmicrohttpd closed first (a refusal): what it did not read is never read, and
  // its reply still goes out.
  if ((inner & POLLOUT) && !send_from(p.inner.get(), p.to_inner)) p.to_inner.clear();
  // A refused head's stand-in closes the connection by itself.
  if (p.client_done && p.mode != Pipe::refusing && p.to_inner.empty() && !p.inner_shut) {
    ::shutdown(p.inner.get(), SHUT_WR);
    p.inner_shut = true;
  }
  if (p.inner_done && p.to_client.empty() && !p.closing) {
    ::shutdown(p.client.get(), SHUT_WR);
    p.closing = true;
    p.close_at = std::chrono::steady_clock::now() + kLinger;
  }
}

}  // namespace tw
