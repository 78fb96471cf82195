#pragma once
// Threads that run tasks in the order posted; a thread is started for a task when
// none is idle, up to a maximum, and the rest wait their turn. The server's
// requests and the window's bridge jobs both run here.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "engine/result.h"

namespace tw {

// Runs `work` on a new detached thread; the system's error when none can be made.
Status start_detached_thread(std::function<void()> work);

class WorkPool {
 public:
  using StartThread = std::function<Status(std::function<void()>)>;

  // With an `idle_life`, a thread idle that long ends; without, it stays until the
  // pool goes.
  explicit WorkPool(std::size_t max_threads,
                    std::optional<std::chrono::milliseconds> idle_life = std::nullopt,
                    StartThread start = start_detached_thread);
  // Waits for the running tasks, whose captures may name the owner; the queued
  // ones are dropped.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Runs `task` at once or when a thread is free. Fails, leaving `task` untaken, only
  // when no thread of the pool is alive and none can be made: it would wait for ever.
  Status post(std::function<void()>& task);

  std::size_t threads() const;
  std::size_t waiting() const;

 private:
  struct State;
  // A thread's life; the threads share the state, so a thread still ending after
  // the pool is gone touches nothing of it.
  static void work(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace tw
