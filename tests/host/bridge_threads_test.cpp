// Bridge calls when the system cannot make a thread: every call is still settled.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>

#include "engine/os_error.h"
#include "host/bridge.h"
#include "main_loop.h"
#include "support/refuse_threads.h"

namespace {

using tw::Reply;
using tw::test::refuse_threads;
using tw::test::settle;

std::function<Reply()> quick(const char* json) {
  return [json] { return tw::resolve_with(json); };
}

TEST(BridgeThreads, ACallThatNoThreadCanRunIsRejectedWithTheReason) {
  ASSERT_EQ(tw::bridge_jobs().threads, 0u);
  refuse_threads = true;
  auto refused = settle(1, [](auto reply) { tw::spawn_job(quick("1"), reply); });
  refuse_threads = false;
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_FALSE(refused[0].ok);
  EXPECT_NE(refused[0].json.find(" n'a pas pu démarrer : "), std::string::npos) << refused[0].json;
  EXPECT_NE(refused[0].json.find(tw::os_error_text(EAGAIN)), std::string::npos) << refused[0].json;
  EXPECT_EQ(tw::bridge_jobs().waiting, 0u);

  // Threads again: calls are answered as usual.
  auto later = settle(1, [](auto reply) { tw::spawn_job(quick("2"), reply); });
  ASSERT_EQ(later.size(), 1u);
  EXPECT_TRUE(later[0].ok);
  EXPECT_EQ(later[0].json, "2");
}

TEST(BridgeThreads, ACallThatNoNewThreadCanTakeWaitsForABusyOne) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto replies = settle(2, [&](auto reply) {
    std::atomic<bool> started{false};
    tw::spawn_job(
        [&started, released] {
          started = true;
          released.wait();
          return tw::resolve_with("\"first\"");
        },
        reply);
    ASSERT_TRUE(tw::test::wait_until([&] { return started.load(); }));
    refuse_threads = true;
    tw::spawn_job(quick("\"second\""), reply);
    refuse_threads = false;
    EXPECT_EQ(tw::bridge_jobs().waiting, 1u);
    release.set_value();
  });
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].json, "\"first\"");
  EXPECT_EQ(replies[1].json, "\"second\"");
}

}  // namespace
