#include "engine/sound_index.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "engine/disk.h"
#include "engine/os_error.h"

namespace tw {

namespace {

constexpr const char* kIndexName = "_index.json";
constexpr const char* kIndexLockName = "_index.json.lock";
constexpr const char* kSetAsidePrefix = "_index.json.illisible-";

enum class IndexState { missing, readable, unreadable };

struct IndexRead {
  IndexState state;
  std::vector<Json> items;
};

Result<IndexRead> read_index(const fs::path& sons) {
  auto fd = open_read(sons / kIndexName);
  if (!fd.ok() && (errno == ENOENT || errno == ENOTDIR)) return IndexRead{IndexState::missing, {}};
  if (!fd.ok()) return fd.err();
  auto text = read_fd(fd.value().get(), std::numeric_limits<std::uint64_t>::max(), "");
  if (!text.ok()) return text.err();
  // One JSON array and nothing else: a byte-order mark or any other value is unreadable.
  const std::string& t = text.value();
  const size_t first = t.find_first_not_of(" \t\n\r");
  if (first == std::string::npos || t[first] != '[') return IndexRead{IndexState::unreadable, {}};
  auto parsed = parse_json(t);
  if (!parsed.ok() || !parsed.value().is_array()) return IndexRead{IndexState::unreadable, {}};
  return IndexRead{IndexState::readable, parsed.value().get<std::vector<Json>>()};
}

// An index that was read and does not parse is moved aside before it is
// replaced, so that the sounds it records are never lost.
Status keep_unreadable_index(const fs::path& sons) {
  auto read = read_index(sons);
  if (!read.ok()) return read.err();
  if (read.value().state != IndexState::unreadable) return {};
  for (int n = 1;; ++n) {
    if (rename_no_replace(sons / kIndexName, sons / (kSetAsidePrefix + std::to_string(n))))
      return {};
    if (errno != EEXIST) return Err{last_os_error_text()};
  }
}

}  // namespace

fs::path sound_folder(const fs::path& dir) { return dir / "sons"; }

Result<std::vector<Json>> LibraryReading::items() const {
  auto read = read_index(sound_folder(dir_));
  if (!read.ok()) return read.err();
  return std::move(read.value().items);
}

Status LibrarySpan::save(const std::vector<Json>& items) {
  const fs::path sons = sound_folder(dir());
  if (auto made = make_folder(sons); !made.ok()) return made;
  if (auto kept = keep_unreadable_index(sons); !kept.ok()) return kept;
  return write_replacing(sons / kIndexName, write_json_pretty(Json(items)));
}

Result<LibraryReading> LibrarySpan::reading(const AppState& state) {
  auto guard = state.index_lock->acquire();
  if (!guard.ok()) return guard.err();
  return LibraryReading(std::move(guard.value()), state.dir);
}

Result<LibrarySpan> LibrarySpan::changing(const AppState& state) {
  auto read = reading(state);
  if (!read.ok()) return read.err();
  LibrarySpan span(std::move(read.value()));
  const fs::path sons = sound_folder(state.dir);
  if (auto made = make_folder(sons); !made.ok()) return made.err();
  const int fd = ::open((sons / kIndexLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Err{last_os_error_text()};
  span.file_lock_ = fd;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Err{last_os_error_text()};
  }
  if (auto repaired = span.repair(); !repaired.ok()) return repaired.err();
  return span;
}

LibrarySpan::LibrarySpan(LibrarySpan&& other) noexcept
    : LibraryReading(std::move(other)), file_lock_(std::exchange(other.file_lock_, -1)) {}

LibrarySpan::~LibrarySpan() {
  // Closing the file releases the file lock, before the AppState lock goes.
  if (file_lock_ >= 0) ::close(file_lock_);
}

}  // namespace tw
