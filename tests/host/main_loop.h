// Bridge replies arrive on the default main context: the tests pump it.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/bridge.h"

namespace tw::test {

// Pumps the main context until `count` replies came, in the order they came.
inline std::vector<Reply> settle(std::size_t count,
                                 const std::function<void(std::function<void(Reply)>)>& start) {
  // Owned here throughout, as the window's loop owns it: else a job's thread may take
  // the free context and deliver its reply itself, racing with this loop.
  g_main_context_acquire(nullptr);
  std::vector<Reply> replies;
  start([&](Reply r) { replies.push_back(std::move(r)); });
  gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (replies.size() < count && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  g_main_context_release(nullptr);
  EXPECT_EQ(replies.size(), count);
  return replies;
}

// Waits, pumping nothing, until `done` holds; false when it never did.
inline bool wait_until(const std::function<bool()>& done) {
  gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_usleep(1000);
  }
  return true;
}

}  // namespace tw::test
