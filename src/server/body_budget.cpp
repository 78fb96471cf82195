/*
 * Counts bytes held against a fixed capacity under one mutex. take admits a demand at once only
 * when nothing waits and it fits; otherwise it queues the demand under a new ticket. give_back
 * lowers the count and grants queued demands front first, running their callbacks once the lock is
 * let go. try_take ignores the queue, and RouteAccount gives back the sum of its successful
 * try_take calls when destroyed.
 */
#include "server/body_budget.h"

#include <algorithm>
#include <vector>

namespace tw {

BodyBudget::Ticket BodyBudget::take(std::uint64_t n, std::function<void()> granted) {
  std::lock_guard lock(mutex_);
  // Nobody overtakes a waiting body, however small.
  if (waiting_.empty() && used_ + n <= capacity_) {
    used_ += n;
    peak_ = std::max(peak_, used_);
    return 0;
  }
  waiting_.push_back({++last_ticket_, n, std::move(granted)});
  return last_ticket_;
}

bool BodyBudget::cancel(Ticket ticket) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [&](const Waiter& w) { return w.ticket == ticket; });
  if (it == waiting_.end()) return false;
  waiting_.erase(it);
  return true;
}

bool BodyBudget::try_take(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  if (used_ + n > capacity_) return false;
  used_ += n;
  peak_ = std::max(peak_, used_);
  return true;
}

void BodyBudget::give_back(std::uint64_t n) {
  std::vector<std::function<void()>> granted;
  {
    std::lock_guard lock(mutex_);
    // Giving back more than is held leaves zero rather than wrapping around.
    used_ -= std::min(n, used_);
    // Stops at the first waiter that does not fit, so a smaller one behind it still waits.
    while (!waiting_.empty() && used_ + waiting_.front().bytes <= capacity_) {
      used_ += waiting_.front().bytes;
      peak_ = std::max(peak_, used_);
      granted.push_back(std::move(waiting_.front().granted));
      waiting_.pop_front();
    }
  }
  // Outside the lock, so a callback may call back into the budget without deadlock.
  for (auto& g : granted) g();
}

std::uint64_t BodyBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::uint64_t BodyBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

RouteAccount::~RouteAccount() {
  if (taken_) budget_.give_back(taken_);
}

bool RouteAccount::take(std::uint64_t n) {
  if (!budget_.try_take(n)) return false;
  taken_ += n;
  return true;
}

}  // namespace tw
