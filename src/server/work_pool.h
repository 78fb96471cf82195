#pragma once
// Threads that run tasks in the order posted; a thread is started for a task when
// none is idle, up to a maximum, and the rest wait their turn.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/result.h"

namespace tw {

class WorkPool {
 public:
  // Makes a thread running its argument; throws std::system_error when it cannot.
  using StartThread = std::function<std::thread(std::function<void()>)>;

  explicit WorkPool(std::size_t max_threads, StartThread start = start_thread);
  // Waits for the running tasks; the queued ones are dropped.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Runs `task` at once or when a thread is free. Fails, leaving `task` untaken, only
  // when no thread of the pool is alive and none can be made: it would wait for ever.
  Status post(std::function<void()>& task);

 private:
  static std::thread start_thread(std::function<void()> work);
  void work();

  const std::size_t max_threads_;
  const StartThread start_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tw
