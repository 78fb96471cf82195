#include "engine/app_state.h"

#include <exception>
#include <system_error>

#include "engine/os_error.h"
#include "engine/sound_index.h"

namespace tw {

AppLock::Guard::Guard(AppLock& lock) : lock_(&lock), uncaught_at_start_(std::uncaught_exceptions()) {}

AppLock::Guard::Guard(Guard&& other) noexcept
    : lock_(other.lock_), uncaught_at_start_(other.uncaught_at_start_) {
  other.lock_ = nullptr;
}

AppLock::Guard::~Guard() {
  if (!lock_) return;
  if (std::uncaught_exceptions() > uncaught_at_start_) lock_->broken_ = true;
  lock_->mutex_.unlock();
}

Result<AppLock::Guard> AppLock::acquire() {
  if (broken_) return Err{kLockBroken};
  mutex_.lock();
  // It may have broken while this caller waited.
  if (broken_) {
    mutex_.unlock();
    return Err{kLockBroken};
  }
  return Guard(*this);
}

Result<AppState> open_app_state(const std::filesystem::path& dir) {
  if (dir.empty()) return Err{"dossier de données introuvable"};
  std::error_code ec;
  std::filesystem::create_directories(sound_folder(dir), ec);
  if (ec) return Err{os_error_text(ec)};
  AppState state{dir};
  // What a process killed mid-change left is repaired now; a library that cannot
  // be repaired yet still opens, and its listing says why.
  (void)load_repaired_index(state);
  return state;
}

}  // namespace tw
