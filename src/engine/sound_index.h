// The index "_index.json" of the sound library, the locks around it, and the
// journal that makes a move of a sound file and its index change one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_state.h"
#include "engine/disk.h"
#include "engine/json.h"
#include "engine/result.h"

namespace tw {

namespace fs = std::filesystem;

fs::path sound_folder(const fs::path& dir);

inline constexpr const char* kIndexName = "_index.json";

// The bounds of the index: a larger file, a deeper value, or one whose values would
// take more than kIndexValueFactor times its size and the allowance (records of short
// fields take up to nine times their text, "[[],[],…]" over twenty), reads as
// unreadable; a change that would write such an index is refused.
inline constexpr std::uint64_t kMaxIndexBytes = 32ull << 20;
inline constexpr std::uint64_t kIndexValueFactor = 12;
inline constexpr std::uint64_t kIndexAllowance = 16ull << 20;
inline constexpr int kMaxIndexDepth = 32;

// A file of "sons" that moves (`from` and `to` are relative to "sons"; `to` may lie
// in "_corbeille") together with the index it leaves behind.
struct SoundMove {
  std::string from;
  std::string to;
  std::vector<Json> items;
};

// The index read under the AppState lock alone: what a span that only reads holds.
class LibraryReading {
 public:
  LibraryReading(LibraryReading&&) noexcept = default;
  LibraryReading& operator=(LibraryReading&&) = delete;

  // The index elements, newest first; empty when the index is missing, or when it
  // is not a regular file, is past the bounds above or is not one JSON array (the
  // next change keeps it aside as "_index.json.illisible-N"). An index that cannot
  // be opened or read fails with the system's text.
  Result<std::vector<Json>> items() const;
  const fs::path& dir() const { return dir_; }

 private:
  friend class LibrarySpan;
  LibraryReading(SoundIndexLock::Guard guard, fs::path dir)
      : guard_(std::move(guard)), dir_(std::move(dir)) {}
  SoundIndexLock::Guard guard_;
  fs::path dir_;
};

// One span of work on the index. Taking it takes the AppState lock; a span that
// changes the index also takes a file lock beside the index, so that a second
// process on the same data folder cannot interleave its writes with ours, and
// first repairs what a process killed mid-change left behind. Only a changing
// span writes the index.
class LibrarySpan : public LibraryReading {
 public:
  static Result<LibraryReading> reading(const AppState& state);
  static Result<LibrarySpan> changing(const AppState& state);

  LibrarySpan(LibrarySpan&& other) noexcept = default;

  // Replaces the index durably.
  Status save(const std::vector<Json>& items);
  // Runs the move and saves its index as one step: a journal written first lets the
  // next span finish the move or undo it after a kill. False (nothing changed) when
  // `to` is taken; a failed save puts the file back.
  Result<bool> move(const SoundMove& move);

 private:
  explicit LibrarySpan(LibraryReading reading) : LibraryReading(std::move(reading)) {}
  // Finishes or undoes the move of a journal left by a dead process, removes the
  // temporary files of dead processes, records again the sound files that no record
  // names, and sets aside as "_index.json.sans-fichier-N" the records whose file is gone.
  Status repair();
  // Closed (releasing the file lock) before the base's AppState lock goes.
  Fd file_lock_;
};

// The list's reply written as JSON (sound_listing.h's ListingText), once what a
// killed process left is repaired; the file lock is taken only when there is
// something to repair. The last listing is given again while the folder and its
// index stand as they were.
Result<std::shared_ptr<const std::string>> load_repaired_listing(const AppState& state);

// The prefix of downloads waiting to be filed.
inline constexpr std::string_view kDownloadPrefix = "_telechargement-";

}  // namespace tw
