// What a test bounds: the memory a route may take, and the time a call may hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "engine/route_memory.h"

namespace tw::test {

// Refuses what would pass `limit` bytes in all.
class LimitedMemory : public RouteMemory {
 public:
  explicit LimitedMemory(std::uint64_t limit) : limit_(limit) {}
  bool take(std::uint64_t n) override {
    if (taken + n > limit_) return false;
    taken += n;
    return true;
  }
  std::uint64_t taken = 0;

 private:
  std::uint64_t limit_;
};

// The call's result, or nothing (a failure) when it has not returned within a minute:
// a call that hangs is left behind on its own thread, so the test goes on.
template <class Call>
auto finishes(Call call) -> std::optional<decltype(call())> {
  auto task = std::make_shared<std::packaged_task<decltype(call())()>>(std::move(call));
  auto done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "the call hangs";
    return std::nullopt;
  }
  return done.get();
}

}  // namespace tw::test
