#pragma once
// An HTTP proxy on 127.0.0.1 that speaks only CONNECT: it records each target it is
// asked for ("8.8.8.8:443") and tunnels every one to the same port on loopback, so
// that a test can follow a download through a proxy without leaving this machine.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

class ConnectProxy {
 public:
  explicit ConnectProxy(int destination_port);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"
  std::vector<std::string> targets() const;

 private:
  void accept_loop();
  void tunnel(int client);

  int listener_ = -1;
  int port_ = 0;
  int destination_port_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::thread> tunnels_;
  std::thread acceptor_;
};

}  // namespace tw::test
