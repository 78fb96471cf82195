// A request when the system cannot make a thread for its route: it is answered at
// once with the reason, and its body's share of the budget is given back.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/json.h"
#include "engine/os_error.h"
#include "support/refuse_threads.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::refuse_threads;

TEST(ServerThreads, ARouteNoThreadCanRunGets503WithTheReasonAndGivesItsBudgetBack) {
  test::TempDir data;
  test::RunningServer serve(AppState{data.path()});
  httplib::Client c("127.0.0.1", serve.port());
  const std::string body = R"({"file": "absent.mp3", "name": "autre"})";

  refuse_threads = true;
  auto refused = c.Post("/api/son/rename", body, "application/json");
  refuse_threads = false;
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(Json::parse(refused->body)["error"], os_error_text(EAGAIN));
  EXPECT_EQ(serve.server().counts().bodies_in_use, 0u);

  // Threads again: the same request reaches its route.
  httplib::Client again("127.0.0.1", serve.port());
  auto answered = again.Post("/api/son/rename", body, "application/json");
  ASSERT_TRUE(answered);
  EXPECT_NE(answered->status, 503);
  EXPECT_EQ(serve.server().counts().bodies_in_use, 0u);
}

// Listings waiting on the library's lock (held by a long change) take no thread that
// status, pages or sounds need.
TEST(ServerThreads, StatusAndPagesNeverWaitBehindTheLibrary) {
  test::TempDir data;
  AppState state{data.path()};
  const auto page = [](const ServerRequest&, ServerReply& reply) {
    reply.set_content("<!doctype html>", "text/html");
    return true;
  };
  test::RunningServer serve(state, [&](LoopbackServer& s) { s.add_get_handler("/index.html", page); });
  std::vector<std::thread> listings;
  {
    auto held = state.index_lock->acquire();
    ASSERT_TRUE(held.ok());
    const std::size_t waiting = ServerLimits{}.quick_threads * 2;
    for (std::size_t i = 0; i < waiting; ++i) {
      listings.emplace_back([&] {
        httplib::Client c("127.0.0.1", serve.port());
        c.set_read_timeout(std::chrono::minutes(5));
        c.Get("/api/son/list");
      });
    }
    while (state.index_lock->waiters() < waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    httplib::Client c("127.0.0.1", serve.port());
    auto status = c.Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    auto index = c.Get("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
  }
  for (std::thread& t : listings) t.join();
}

}  // namespace
}  // namespace tw
