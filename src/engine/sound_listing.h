// The last listing of the sound library, kept in memory as the list's reply already
// written, while "sons" and its index stand as they were, so that listing a large
// library again costs a few calls and a copy.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/json.h"

namespace tw {

// What a listing depends on: the entries of "sons" and the index, told by their
// identity and times to the nanosecond (adding, removing or renaming an entry changes
// the folder's; writing the index changes its own).
struct LibraryState {
  std::filesystem::path sons;
  struct stat folder {};
  struct stat index {};
  // Times younger than the clock's step can hide a change made just after them:
  // until they are older, the folder's entries (taken with them) are compared too.
  bool settled = false;
  std::string entries;
};

// The state as it stands; none when the folder cannot be looked at. Taken under the
// library's lock before the index is read, so that whatever changes later shows.
std::optional<LibraryState> library_state(const std::filesystem::path& sons);

// The list's reply, {"items": the index's records}, written as JSON; what is no
// record is left out until the repair can keep it aside.
using ListingText = std::shared_ptr<const std::string>;
ListingText listing_text(const std::vector<Json>& items);

// The listing kept for that state, when it still stands. Shared: any number of
// readers may hold it while a new one is kept.
ListingText kept_listing(const LibraryState& now);
// Keeps the listing of the index read in that state.
void keep_listing(LibraryState state, ListingText text);

}  // namespace tw
