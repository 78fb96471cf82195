#include "server/server_exchange.h"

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
  if (fd4 < 0) return failure("[::1]");

  // poll(), not epoll: with epoll, libmicrohttpd 0.9.75 misses a client's close that
  // arrives with the last bytes it sent, and keeps a half-sent body (and its share of
  // the budget) until the deadline.
  // The head gate accepts the connections and hands them over: the daemons listen on
  // nothing of their own.
  const unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_NO_LISTEN_SOCKET;
  for (const auto& [fd, family] : {std::pair(fd4, AF_INET), std::pair(fd6, AF_INET6)}) {
    if (fd < 0) continue;
    MHD_Daemon* daemon = MHD_start_daemon(
        flags | (family == AF_INET6 ? MHD_USE_IPv6 : 0), 0, nullptr, nullptr, &on_request_c, this,
        // Far above our own limit, kept by make_room: a connection closed to make
        // room is counted by libmicrohttpd until its next turn, and with connections
        // handed over past its limit its polling thread was seen stuck for good.
        MHD_OPTION_CONNECTION_LIMIT, 8 * limits_.connections,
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
    gate_.add_listener(fd, daemon);
    std::unique_lock lock(daemons_mutex_);
    daemons_.push_back(daemon);
  }
  if (!gate_.start()) return failure(kLoopback4);
  watchdog_ = std::thread([this] { watch(); });
  return port_;
}

std::string LoopbackServer::address() const {
  return "http://" + std::string(kLoopback4) + ":" + std::to_string(port_) + "/";
}

}  // namespace tw
