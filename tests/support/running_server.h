#pragma once
// A LoopbackServer answering on a free port of 127.0.0.1, on a thread of its
// own, until the object ends.
#include <functional>
#include <memory>
#include <thread>

#include "server/loopback_server.h"

namespace tw::test {

class RunningServer {
 public:
  // `prepare` runs before the server binds (to add GET handlers).
  explicit RunningServer(AppState state, const std::function<void(LoopbackServer&)>& prepare = {},
                         ServerLimits limits = {});
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  LoopbackServer& server() { return *server_; }
  int port() const { return port_; }

 private:
  std::unique_ptr<LoopbackServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tw::test
