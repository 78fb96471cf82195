// A request when the system cannot make a thread for its route: it is answered at
// once with the reason, and its body's share of the budget is given back.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>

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

}  // namespace
}  // namespace tw
