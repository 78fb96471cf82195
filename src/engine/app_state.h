#pragma once
// The state every engine call shares: the data folder and the one lock around the
// sound library index.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/result.h"

namespace tw {

inline constexpr const char* kLockBroken = "Verrou indisponible";
inline constexpr const char* kLibraryBusy =
    "La bibliothèque de sons est occupée par une autre opération depuis trop longtemps : rien "
    "n'a été fait. Réessaie dans un moment.";

// The lock around the sound library index, one per process and non-re-entrant; the
// engine takes it through a LibrarySpan. When a holder ends abnormally (an exception
// leaves the scope of its guard) the index may be half written, so the lock stays
// broken for the rest of the process and every later acquire fails.
class SoundIndexLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class SoundIndexLock;
    explicit Guard(SoundIndexLock& lock);
    SoundIndexLock* lock_;
    int uncaught_at_start_;
  };

  // Waits until the lock is free, for at most wait(); fails at once when it is broken.
  Result<Guard> acquire();
  bool broken() const { return broken_; }
  // How long a library operation waits for this lock, and for another process's.
  std::chrono::milliseconds wait() const { return wait_; }
  void set_wait(std::chrono::milliseconds wait) { wait_ = wait; }
  // Callers waiting in acquire() now.
  std::size_t waiters() const { return waiters_; }

 private:
  std::timed_mutex mutex_;
  std::chrono::milliseconds wait_{20'000};
  std::atomic<std::size_t> waiters_{0};
  std::atomic<bool> broken_{false};
};

struct AppState {
  std::filesystem::path dir;
  std::shared_ptr<SoundIndexLock> index_lock = std::make_shared<SoundIndexLock>();
};

// The one start-up of the state, for the window and the server alike: the data
// folder and its "sons" are made before the first request (open_app_state.cpp).
Result<AppState> open_app_state(const std::filesystem::path& dir);

}  // namespace tw
