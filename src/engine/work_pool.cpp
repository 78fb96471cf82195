/*
 * Each pool's threads share one State through a shared_ptr, and every field after `mutex` is read
 * and written only under that mutex. `post` queues a task and then either wakes an idle thread or
 * starts a new one through the `start` hook, up to `max_threads`. Each thread loops in `work`,
 * taking tasks from the front and running them with the lock released, and ends when its idle life
 * runs out or the pool stops. The destructor drops the queue and waits on `ended` until every
 * thread has left `work`.
 */
#include "engine/work_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/os_error.h"

namespace tw {

// `threads` counts threads started and not yet past the end of `work`; `idle` counts those blocked
// in wait_for_task.
struct WorkPool::State {
  std::size_t max_threads;
  std::optional<std::chrono::milliseconds> idle_life;
  StartThread start;
  mutable std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable ended;
  std::deque<std::function<void()>> tasks;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;

  // Whether a task or the end came before the idle life ran out.
  bool wait_for_task(std::unique_lock<std::mutex>& lock) {
    const auto woken = [&] { return stopping || !tasks.empty(); };
    if (!idle_life) {
      ready.wait(lock, woken);
      return true;
    }
    // wait_for gives the predicate's value at the deadline, so false means the time ran out with
    // no task and no stop.
    return ready.wait_for(lock, *idle_life, woken);
  }
};

void WorkPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    // A thread is counted idle while it waits, so `post` can tell that a wake is enough.
    ++state->idle;
    const bool woken = state->wait_for_task(lock);
    --state->idle;
    // A thread ends only with nothing waiting, so no task is left without one.
    if (!woken || state->stopping) break;
    // Taken from the front, so tasks start in the order they were posted.
    std::function<void()> task = std::move(state->tasks.front());
    state->tasks.pop_front();
    lock.unlock();
    task();
    // The task and its captures are destroyed before the lock is taken again, so a capture's
    // destructor may call `post` without blocking on this mutex.
    task = nullptr;
    lock.lock();
  }
  --state->threads;
  // Wakes the destructor, which waits for `threads` to reach 0.
  state->ended.notify_all();
}

Status start_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return {};
  } catch (const std::system_error& e) {
    return Err{os_error_text(e.code())};
  }
}

WorkPool::WorkPool(std::size_t max_threads, std::optional<std::chrono::milliseconds> idle_life,
                   StartThread start)
    : state_(std::make_shared<State>(max_threads, idle_life, std::move(start))) {}

WorkPool::~WorkPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->tasks.clear();
  state_->ready.notify_all();
  // Running tasks finish first, because each thread reaches this count only after its task
  // returns.
  state_->ended.wait(lock, [&] { return state_->threads == 0; });
}

Status WorkPool::post(std::function<void()>& task) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return {};
  state_->tasks.push_back(std::move(task));
  // A wake is enough when the idle threads cover every waiting task, or when no more threads may
  // start. With 1 idle and 1 task a thread is woken; with 1 idle and 2 tasks a new thread starts.
  if (state_->idle >= state_->tasks.size() || state_->threads >= state_->max_threads) {
    state_->ready.notify_one();
    return {};
  }
  // The new thread is counted under the lock before it starts, so its own decrement when it ends
  // can never come first.
  ++state_->threads;
  Status started = state_->start([state = state_] { work(state); });
  if (started) return {};
  --state_->threads;
  if (state_->threads > 0) return {};  // a live thread takes it once free
  // The failed task is still the last in the queue, because the lock has been held since it was
  // pushed, and it goes back to the caller.
  task = std::move(state_->tasks.back());
  state_->tasks.pop_back();
  return started;
}

std::size_t WorkPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::size_t WorkPool::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->tasks.size();
}

}  // namespace tw
