/*
 * Keeps the last listing text with the state of the folder and its index, so that a later listing
 * can reuse it while neither has changed. library_state records both stats and, when their times
 * are too recent to tell a later change, the folder's entries too; kept_listing compares a new
 * state with the kept one under listing_mutex, and keep_listing replaces the kept one.
 */
#include "engine/sound_listing.h"

#include <dirent.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "engine/sound_index.h"

namespace tw {

namespace {

// A replacement by rename changes the inode even when size and times match.
bool same_times(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Older than the clock's step: any later change leaves other times (on a file system
// that keeps whole seconds, two of them).
bool settled(const struct stat& st, const timespec& now) {
  using namespace std::chrono;
  // Example: an mtime with 0 nanoseconds may come from a file system of whole seconds, so it needs
  // two seconds of age; otherwise 100 ms.
  const auto age = seconds(now.tv_sec - st.st_mtim.tv_sec) + nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
  return age >= (st.st_mtim.tv_nsec == 0 ? nanoseconds(seconds(2)) : nanoseconds(milliseconds(100)));
}

// The folder's entries with their kinds, in the folder's order.
std::optional<std::string> entries_of(const std::filesystem::path& sons) {
  DIR* folder = ::opendir(sons.c_str());
  if (!folder) return std::nullopt;
  std::string out;
  // Each entry is its name, a NUL, then its kind byte, so a rename, an added entry or a changed
  // kind changes the string.
  while (const dirent* entry = ::readdir(folder)) {
    out += entry->d_name;
    out += '\0';
    out += static_cast<char>(entry->d_type);
  }
  ::closedir(folder);
  return out;
}

struct Listing {
  LibraryState state;
  ListingText text;
};
std::mutex listing_mutex;
std::optional<Listing> last_listing;

}  // namespace

std::optional<LibraryState> library_state(const std::filesystem::path& sons) {
  LibraryState out;
  out.sons = sons;
  timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::stat(sons.c_str(), &out.folder) != 0) return std::nullopt;
  // A missing index leaves a zeroed stat, whose st_ino of 0 marks it as missing below.
  if (::lstat((sons / kIndexName).c_str(), &out.index) != 0 && errno != ENOENT) return std::nullopt;
  out.settled = settled(out.folder, now) && (out.index.st_ino == 0 || settled(out.index, now));
  if (out.settled) return out;
  auto entries = entries_of(sons);
  if (!entries) return std::nullopt;
  out.entries = std::move(*entries);
  return out;
}

ListingText listing_text(const std::vector<Json>& items) {
  std::string text = "{\"items\":[";
  bool first = true;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    if (!first) text += ',';
    first = false;
    text += write_json(item);
  }
  text += "]}";
  return std::make_shared<const std::string>(std::move(text));
}

ListingText kept_listing(const LibraryState& now) {
  std::lock_guard lock(listing_mutex);
  if (!last_listing) return nullptr;
  LibraryState& kept = last_listing->state;
  if (kept.sons != now.sons || !same_times(kept.folder, now.folder) || !same_times(kept.index, now.index))
    return nullptr;
  if (!kept.settled) {
    // A settled state carries no entries, so they are read now to compare.
    const auto entries = now.settled ? entries_of(now.sons) : now.entries;
    if (!entries || *entries != kept.entries) return nullptr;
    // Nothing changed up to now, and from now on a change leaves other times.
    kept.settled = now.settled;
    if (kept.settled) kept.entries.clear();
  }
  return last_listing->text;
}

void keep_listing(LibraryState state, ListingText text) {
  std::lock_guard lock(listing_mutex);
  last_listing = Listing{std::move(state), std::move(text)};
}

}  // namespace tw
