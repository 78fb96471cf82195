#pragma once
// The state every engine call shares: the data folder and the one lock around the
// sound library index.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/result.h"

namespace tw {

inline constexpr const char* kLockBroken = "Verrou indisponible";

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

  // Waits until the lock is free; fails at once when it is broken.
  Result<Guard> acquire();
  bool broken() const { return broken_; }

 private:
  std::mutex mutex_;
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
