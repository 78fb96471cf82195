/*
 * acquire waits a bounded time on a timed mutex and returns a guard. The guard's destructor
 * unlocks, and it marks the lock broken when it runs while an exception is unwinding past it.
 */
#include "engine/app_state.h"

#include <exception>

namespace tw {

SoundIndexLock::Guard::Guard(SoundIndexLock& lock)
    : lock_(&lock), uncaught_at_start_(std::uncaught_exceptions()) {}

SoundIndexLock::Guard::Guard(Guard&& other) noexcept
    : lock_(other.lock_), uncaught_at_start_(other.uncaught_at_start_) {
  // The moved-from guard skips unlocking, so the mutex is released exactly once.
  other.lock_ = nullptr;
}

SoundIndexLock::Guard::~Guard() {
  if (!lock_) return;
  if (std::uncaught_exceptions() > uncaught_at_start_) lock_->broken_ = true;
  lock_->mutex_.unlock();
}

Result<SoundIndexLock::Guard> SoundIndexLock::acquire() {
  if (broken_) return Err{kLockBroken};
  ++waiters_;
  const bool taken = mutex_.try_lock_for(wait_);
  --waiters_;
  if (!taken) return Err{broken_ ? kLockBroken : kLibraryBusy};
  // It may have broken while this caller waited.
  if (broken_) {
    mutex_.unlock();
    return Err{kLockBroken};
  }
  return Guard(*this);
}

}  // namespace tw
