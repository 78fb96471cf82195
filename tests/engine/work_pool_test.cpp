#include "engine/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

#include "engine/os_error.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

// Makes the first `allowed` threads, then fails as a system out of threads does.
WorkPool::StartThread starter(int allowed) {
  auto left = std::make_shared<std::atomic<int>>(allowed);
  return [left](std::function<void()> work) -> Status {
    if (left->fetch_sub(1) <= 0) return Err{os_error_text(EAGAIN)};
    return start_detached_thread(std::move(work));
  };
}

// Polls `done`; false when it never held within a generous bound.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Keeps its promise when the task holding it is dropped.
struct DropSignal {
  std::promise<void>* dropped;
  ~DropSignal() { dropped->set_value(); }
};

TEST(WorkPool, RefusesATaskNoThreadCanRunAndLeavesItToTheCaller) {
  WorkPool pool(4, std::nullopt, starter(0));
  bool ran = false;
  std::function<void()> task = [&] { ran = true; };
  const Status posted = pool.post(task);
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error(), os_error_text(EAGAIN));
  EXPECT_EQ(pool.threads(), 0u);
  EXPECT_EQ(pool.waiting(), 0u);
  ASSERT_TRUE(task);  // still the caller's, to answer with the error
  task();
  EXPECT_TRUE(ran);
}

TEST(WorkPool, ALiveThreadTakesTheTaskWhenNoNewOneCanBeMade) {
  WorkPool pool(4, std::nullopt, starter(1));
  std::promise<void> release;
  std::promise<void> first_started;
  std::function<void()> first = [&] {
    first_started.set_value();
    release.get_future().wait();
  };
  ASSERT_TRUE(pool.post(first));
  first_started.get_future().wait();
  std::promise<void> second_ran;
  std::function<void()> second = [&] { second_ran.set_value(); };
  ASSERT_TRUE(pool.post(second));
  EXPECT_EQ(pool.waiting(), 1u);
  release.set_value();
  second_ran.get_future().wait();
}

TEST(WorkPool, RunsTasksInTheOrderPosted) {
  WorkPool pool(1);
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 5; ++i) {
    std::function<void()> task = [&, i] {
      order.push_back(i);
      if (i == 4) done.set_value();
    };
    ASSERT_TRUE(pool.post(task));
  }
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkPool, AThreadIdlePastItsLifeEndsAndANewOneTakesTheNextTask) {
  WorkPool pool(2, 1ms);
  for (int round = 0; round < 2; ++round) {
    std::promise<void> ran;
    std::function<void()> task = [&] { ran.set_value(); };
    ASSERT_TRUE(pool.post(task));
    ran.get_future().wait();
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; })) << round;
  }
}

// Closing drops the waiting tasks and returns only once the running one is done,
// as its captures may belong to the pool's owner.
TEST(WorkPool, ClosingDropsWaitingTasksAndWaitsForTheRunningOne) {
  auto pool = std::make_unique<WorkPool>(1);
  std::promise<void> started;
  std::promise<void> dropped;
  std::atomic<bool> finished{false};
  std::function<void()> first = [&] {
    started.set_value();
    // Held until closing drops the queued task, so closing begins while this runs.
    dropped.get_future().wait();
    finished = true;
  };
  ASSERT_TRUE(pool->post(first));
  started.get_future().wait();
  bool second_ran = false;
  std::function<void()> second = [&second_ran, signal = std::make_shared<DropSignal>(&dropped)] {
    second_ran = true;
  };
  ASSERT_TRUE(pool->post(second));
  second = nullptr;
  pool.reset();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(second_ran);
}

}  // namespace
}  // namespace tw
