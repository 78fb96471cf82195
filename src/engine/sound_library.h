// The sound library: the folder "sons" in the data folder, its index
// "_index.json" of LibraryItem records, and the trash "_corbeille".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_state.h"
#include "engine/json.h"
#include "engine/result.h"

namespace tw {

namespace fs = std::filesystem;

// Largest sound the engine reads back into memory (to play or judge it).
inline constexpr std::uint64_t kMaxSoundBytes = 300ull * 1024 * 1024;

fs::path sound_folder(const fs::path& dir);

// The index elements, newest first; empty when the index is missing or unreadable.
std::vector<Json> load_sound_index(const fs::path& dir);
// Replaces the index durably. An unreadable index is first kept aside as
// "_index.json.illisible-N" so that its records can still be recovered.
Status save_sound_index(const fs::path& dir, const std::vector<Json>& items);

std::string sound_slug(std::string_view text);
std::uint64_t now_secs();
std::string file_name_of(std::string_view path);

// Downloads the sound behind `url` (a data URL or http(s)), files it under a
// unique name and records it at the head of the index. Returns the LibraryItem.
Result<Json> store_sound(const AppState& state, const std::string& url, Json meta);

// The library sound that a page names, or "Son introuvable : <name>".
Result<fs::path> resolve_sound(const fs::path& dir, std::string_view requested);
std::string sound_mime(const fs::path& path);
// A sound file read whole as a data URL, refusing files over kMaxSoundBytes.
Result<std::string> sound_data_url(const fs::path& path);
// The work of the host command `read_sound`: the sound as a data URL. Takes no lock.
Result<std::string> read_sound_job(const fs::path& dir, std::string_view requested);

// One span of work on the index. Taking it takes the AppState lock; a span that
// changes the index also takes a file lock beside the index, so that a second
// process on the same data folder cannot interleave its writes with ours.
class LibrarySpan {
 public:
  static Result<LibrarySpan> reading(const AppState& state);
  static Result<LibrarySpan> changing(const AppState& state);

  LibrarySpan(LibrarySpan&& other) noexcept;
  LibrarySpan& operator=(LibrarySpan&&) = delete;
  ~LibrarySpan();

 private:
  explicit LibrarySpan(AppLock::Guard guard) : guard_(std::move(guard)) {}
  AppLock::Guard guard_;
  int file_lock_ = -1;
};

// Whether the index element is a record of that file.
bool item_has_file(const Json& item, std::string_view file);
// Whether a new file of that name would clash with a record or with any entry of "sons".
bool sound_name_taken(const fs::path& sons, const std::vector<Json>& items,
                      const std::string& file);
// The extension with its dot, as it stands; none when the name holds no "." or only a leading one.
std::string dotted_extension(const std::string& name);

// Renames without ever replacing an existing entry; false with errno EEXIST
// when `to` is taken.
bool rename_no_replace(const fs::path& from, const fs::path& to);

}  // namespace tw
