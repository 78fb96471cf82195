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

namespace tw {

class WorkPool {
 public:
  explicit WorkPool(std::size_t max_threads) : max_threads_(max_threads) {}
  // Waits for the running tasks; the queued ones are dropped.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void post(std::function<void()> task);

 private:
  void work();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tw
