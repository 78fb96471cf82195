// Entries of the sound folder "sons" reached relative to it, without following a
// link below it: a trash swapped for a link never takes a sound out of the library.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/disk.h"
#include "engine/result.h"

namespace tw {

namespace fs = std::filesystem;

inline constexpr const char* kTrashName = "_corbeille";

// The trash, made when missing, opened as a real folder of "sons"; a link or any
// other entry in its place is refused with a French sentence.
Result<Fd> open_trash(const fs::path& sons);

// The entry `relative` ("boom.mp3", "_corbeille/boom.mp3"): none when it is gone or
// its folder is not a real folder; any other failure is the system's.
Result<std::optional<struct stat>> library_entry(const fs::path& sons, const fs::path& relative);
// Moves an entry without replacing anything; across file systems by a copy. False
// with errno set (EEXIST when `to` is taken).
bool move_library_entry(const fs::path& sons, const fs::path& from, const fs::path& to);
// Removes an entry durably; an entry already gone is no failure.
Status remove_library_entry(const fs::path& sons, const fs::path& relative);

}  // namespace tw
