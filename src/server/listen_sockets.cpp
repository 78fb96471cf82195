/*
 * Binds the server's listening sockets on the IPv4 loopback and, when the machine has one, the
 * IPv6 loopback, at one port. Each socket goes to an Asio acceptor on the server's network, and an
 * accept loop starts for each listener. The network thread that runs these loops starts last. A
 * failure comes back as a message naming the address and the system error.
 */
#include "server/server_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tw {
namespace {

constexpr const char* kLoopback4 = "127.0.0.1";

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
    // Saved before close, which may overwrite errno; the caller builds its message from it.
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
  // Zero when the name cannot be read.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

}  // namespace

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
  // All 20 tries found the port taken on [::1], and errno still holds EADDRINUSE.
  if (fd4 < 0) return failure("[::1]");

  Network& net = *net_;
  for (const int fd : {fd4, fd6}) {
    if (fd < 0) continue;
    beast::error_code ec;
    tcp::acceptor acceptor(net.io);
    acceptor.assign(fd == fd4 ? tcp::v4() : tcp::v6(), fd, ec);
    if (ec) {
      ::close(fd);
      errno = ec.value();
      return failure(fd == fd4 ? kLoopback4 : "[::1]");
    }
    acceptor.non_blocking(true, ec);
    net.listeners.push_back({std::move(acceptor), asio::steady_timer(net.io)});
    // Open connections per listener, indexed like listeners; accept and make_room read it.
    net.open_from.push_back(0);
  }
  // The accepts are queued before the thread starts and run once io.run does.
  for (std::size_t i = 0; i < net.listeners.size(); ++i) accept(i);
  try {
    net.thread = std::thread([&net] { net.io.run(); });
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return failure(kLoopback4);
  }
  return port_;
}

std::string LoopbackServer::address() const {
  return "http://" + std::string(kLoopback4) + ":" + std::to_string(port_) + "/";
}

// A second listener exists only when the IPv6 socket opened.
bool LoopbackServer::listens_on_ipv6() const { return net_->listeners.size() > 1; }

}  // namespace tw
