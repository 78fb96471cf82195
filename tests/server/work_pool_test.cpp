/*
 * Tests how WorkPool copes when threads cannot be made, using a starter that fails like an
 * exhausted system after a set number of threads, and checks that a one-thread pool runs tasks in
 * the order they were posted.
 */
#include "server/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>

namespace tw {
namespace {

// Makes the first `allowed` threads, then fails as a system out of threads does.
WorkPool::StartThread starter(int allowed) {
  // Shared so that every copy of the returned starter counts against the same allowance.
  auto left = std::make_shared<std::atomic<int>>(allowed);
  return [left](std::function<void()> work) {
    // fetch_sub returns the count before it drops: with allowed 1 the first call sees 1 and starts
    // a thread, and the second sees 0 and throws the error std::thread throws when no thread can
    // be made.
    if (left->fetch_sub(1) <= 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(work));
  };
}

TEST(WorkPool, RefusesATaskNoThreadCanRunAndLeavesItToTheCaller) {
  WorkPool pool(4, starter(0));
  bool ran = false;
  std::function<void()> task = [&] { ran = true; };
  const Status posted = pool.post(task);
  ASSERT_FALSE(posted);
  EXPECT_FALSE(posted.error().empty());
  ASSERT_TRUE(task);  // still the caller's, to answer with the error
  task();
  EXPECT_TRUE(ran);
}

TEST(WorkPool, ALiveThreadTakesTheTaskWhenNoNewOneCanBeMade) {
  WorkPool pool(4, starter(1));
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
  // The second post is expected to succeed though no new thread can start; it waits for the first
  // thread, which release frees.
  ASSERT_TRUE(pool.post(second));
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

}  // namespace
}  // namespace tw
