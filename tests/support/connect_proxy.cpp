/*
 * Runs a CONNECT-only proxy on loopback. One acceptor thread takes connections and starts a tunnel
 * thread for each; the tunnel reads the request head, records its target, answers 200 and then
 * copies bytes both ways to the fixed loopback port. Every loop polls with a short timeout so that
 * the destructor's stopping_ flag ends them all. The recorded targets and the list of tunnel
 * threads share one mutex.
 */
#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tw::test {
namespace {

// Longest time a loop waits before it checks stopping_ again.
constexpr int kPollMs = 50;

// Gives the connected socket, or -1 when either the socket or the connection fails.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may write only part of the data, so the loop goes on from where it stopped;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy(int destination_port) : destination_port_(destination_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is left 0, so the system picks a free port, which getsockname then reads back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen for the test proxy");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  // The acceptor is joined before the tunnels, so no tunnel is added to tunnels_ while it is
  // walked without the mutex.
  stopping_ = true;
  acceptor_.join();
  for (std::thread& t : tunnels_) t.join();
  ::close(listener_);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    tunnels_.emplace_back([this, client] { tunnel(client); });
  }
}

void ConnectProxy::tunnel(int client) {
  std::string head;
  char buffer[16384];
  // Reads until the blank line that ends the head, stopping early once 8192 bytes are in hand, the
  // client closes, or the proxy stops.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && !stopping_) {
    pollfd waiting{client, POLLIN, 0};
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t end = head.find("\r\n\r\n");
  const std::size_t space = head.find(' ');
  const std::size_t second = space == std::string::npos ? space : head.find(' ', space + 1);
  // Anything but a whole CONNECT head with a target, and any failure to reach the destination,
  // gets the same 405 and a closed connection.
  const int upstream = end != std::string::npos && head.starts_with("CONNECT ") && second != std::string::npos
                           ? connect_loopback(destination_port_)
                           : -1;
  if (upstream < 0) {
    static constexpr char kRefused[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    send_all(client, kRefused, sizeof kRefused - 1);
    ::close(client);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    targets_.push_back(head.substr(space + 1, second - space - 1));
  }
  static constexpr char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  // Bytes the client sent after the head, before it heard 200, are forwarded first so none are
  // lost.
  const std::string early = head.substr(end + 4);
  bool open = send_all(client, kEstablished, sizeof kEstablished - 1) && send_all(upstream, early.data(), early.size());
  while (open && !stopping_) {
    pollfd both[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    if (::poll(both, 2, kPollMs) <= 0) continue;
    for (int i = 0; i < 2 && open; ++i) {
      // Hangups and errors count as readable so that recv returns 0 or -1 and the tunnel closes.
      if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
      // Bytes read from one side go to the other (index 1 - i); a closed side or a failed send
      // ends both directions.
      open = n > 0 && send_all(both[1 - i].fd, buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(upstream);
  ::close(client);
}

}  // namespace tw::test
