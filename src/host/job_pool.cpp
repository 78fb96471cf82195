/*
 * Runs posted jobs on detached threads that share one State through shared_ptr, so the State lives
 * on after the JobPool while threads finish. post queues a job under the mutex and wakes an idle
 * thread or, below max_threads, starts another; each thread loops in work, taking jobs front first
 * until it has waited idle_life with none or the destructor sets stopping.
 */
#include "host/job_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/os_error.h"

namespace tw {

struct JobPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds idle_life;
  StartThread start;
  mutable std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

void JobPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    // With a predicate, wait_for returns the predicate's value, so a timeout that meets a
    // just-posted job still counts as woken.
    const bool woken = state->ready.wait_for(lock, state->idle_life,
                                             [&] { return state->stopping || !state->jobs.empty(); });
    --state->idle;
    // A thread ends only with nothing waiting, so no job is left without one.
    if (!woken || state->stopping) break;
    std::function<void()> job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    job();
    // Clearing the job here runs its captures' destructors outside the mutex.
    job = nullptr;
    lock.lock();
  }
  --state->threads;
}

Status start_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return {};
  } catch (const std::system_error& e) {
    return Err{os_error_text(e.code())};
  }
}

JobPool::JobPool(std::size_t max_threads, std::chrono::milliseconds idle_life, StartThread start)
    : state_(std::make_shared<State>(max_threads, idle_life, std::move(start))) {}

JobPool::~JobPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->jobs.clear();
  }
  state_->ready.notify_all();
}

Status JobPool::post(std::function<void()>& job) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  // Example: one idle thread and one job after the push wake that thread; no idle thread, with 2
  // of 4 threads started, starts a third.
  if (state_->idle >= state_->jobs.size() || state_->threads >= state_->max_threads) {
    state_->ready.notify_one();
    return {};
  }
  ++state_->threads;
  Status started = state_->start([state = state_] { work(state); });
  if (started) return {};
  --state_->threads;
  if (state_->threads > 0) return {};  // a live thread takes it once free
  job = std::move(state_->jobs.back());
  state_->jobs.pop_back();
  return started;
}

std::size_t JobPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::size_t JobPool::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->jobs.size();
}

}  // namespace tw
