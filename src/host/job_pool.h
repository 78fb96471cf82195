// Threads for the bridge's jobs: a thread is started for a job when none is idle, up
// to a maximum, and later jobs wait their turn; a thread idle for a while ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "engine/result.h"

namespace tw {

// Runs `work` on a new detached thread; the system's error when none can be made.
Status start_detached_thread(std::function<void()> work);

class JobPool {
 public:
  using StartThread = std::function<Status(std::function<void()>)>;

  JobPool(std::size_t max_threads, std::chrono::milliseconds idle_life,
          StartThread start = start_detached_thread);
  // Idle threads end at once and busy ones after their job; waiting jobs are dropped.
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // Runs `job` at once or when a thread is free. Fails, leaving `job` untaken, only
  // when no thread of the pool is alive and none can be made: it would wait for ever.
  Status post(std::function<void()>& job);

  std::size_t threads() const;
  std::size_t waiting() const;

 private:
  struct State;
  // A thread's life; the threads share the state, which may outlive the pool object.
  static void work(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace tw
