/*
 * Binds a LoopbackServer to port 0 and runs it on its own thread. If binding fails, the test fails
 * and no thread starts, so port() stays 0 and the destructor has nothing to stop.
 */
#include "support/running_server.h"

#include <gtest/gtest.h>

namespace tw::test {

RunningServer::RunningServer(AppState state, const std::function<void(LoopbackServer&)>& prepare,
                             ServerLimits limits)
    : server_(std::make_unique<LoopbackServer>(std::move(state), limits)) {
  if (prepare) prepare(*server_);
  auto port = server_->bind(0);
  if (!port.ok()) {
    ADD_FAILURE() << port.error();
    return;
  }
  port_ = port.value();
  thread_ = std::thread([this] { server_->run(); });
}

RunningServer::~RunningServer() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

}  // namespace tw::test
