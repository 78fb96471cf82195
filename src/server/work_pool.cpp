/*
 * Each post queues its task and then either wakes a waiting worker or starts a new one. Workers
 * loop in work(), taking tasks from the front under the shared mutex. The destructor ends that
 * loop by setting stopping_.
 */
#include "server/work_pool.h"

#include <system_error>

#include "engine/os_error.h"

namespace tw {

std::thread WorkPool::start_thread(std::function<void()> work) { return std::thread(std::move(work)); }

WorkPool::WorkPool(std::size_t max_threads, StartThread start)
    : max_threads_(max_threads), start_(std::move(start)) {
  // Room for every thread up front: adding one never fails for want of memory.
  threads_.reserve(max_threads_);
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

Status WorkPool::post(std::function<void()>& task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return {};
  tasks_.push_back(std::move(task));
  // Enough idle workers to cover the queue, or no room for another thread: one idle=1 with one
  // queued task is woken instead of starting a second thread.
  if (idle_ >= tasks_.size() || threads_.size() >= max_threads_) {
    ready_.notify_one();
    return {};
  }
  try {
    threads_.push_back(start_([this] { work(); }));
    return {};
  } catch (const std::system_error& e) {
    if (!threads_.empty()) return {};  // a live thread takes it once free
    // The task goes back to the caller, so the failure leaves it untaken.
    task = std::move(tasks_.back());
    tasks_.pop_back();
    return Err{os_error_text(e.code())};
  }
}

void WorkPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (stopping_) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // The task's captures are released before the lock is taken again.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace tw
