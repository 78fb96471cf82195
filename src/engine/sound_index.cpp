#include "engine/sound_index.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <optional>

#include "engine/disk.h"
#include "engine/os_error.h"

namespace tw {

namespace {

constexpr const char* kIndexLockName = "_index.json.lock";
constexpr const char* kSetAsidePrefix = "_index.json.illisible-";
constexpr const char* kIndexTooBig =
    "L'index des sons deviendrait trop gros (plus de 32 Mo ou trop imbriqué) : rien n'a été "
    "enregistré. Supprime des sons de la bibliothèque, puis réessaie.";
constexpr const char* kLockNotAFile =
    "Le verrou « sons/_index.json.lock » n'est pas un fichier : la bibliothèque de sons ne peut "
    "pas être changée. Supprime-le, puis réessaie.";

enum class IndexState { missing, readable, unreadable };

struct IndexRead {
  IndexState state;
  std::vector<Json> items;
};

// What a value of the index may take: nested no deeper than kMaxIndexDepth, and
// building no more than the bound of sound_index.h. Counted as values are built when
// read, and over the value before it is written, so that a written index reads back.
class IndexCost {
 public:
  explicit IndexCost(std::uint64_t limit) : limit_(limit) {}

  // The same count over the index about to be written.
  bool fits(const std::vector<Json>& items) {
    if (!spend(0, false, 0) || !spend(0, false, 0)) return false;
    return std::all_of(items.begin(), items.end(), [&](const Json& item) { return fits(item, 1); });
  }

 protected:
  static std::uint64_t text_size(const Json& value) {
    return value.is_string() ? value.get_ref<const std::string&>().size() : 0;
  }

  bool spend(int depth, bool key, std::uint64_t text) {
    if (depth > kMaxIndexDepth) return false;
    spent_ += (key ? kMemberCost : kValueCost) + text;
    return spent_ <= limit_;
  }

 private:
  bool fits(const Json& value, int depth) {
    if (!value.is_structured()) return spend(depth, false, text_size(value));
    if (!spend(depth, false, 0) || !spend(depth, false, 0)) return false;  // its start and end
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (value.is_object() && !spend(depth + 1, true, it.key().size())) return false;
      if (!fits(*it, depth + 1)) return false;
    }
    return true;
  }

  // Bytes as glibc allocates them: a value in its parent, an object member's node.
  static constexpr std::uint64_t kValueCost = 48;
  static constexpr std::uint64_t kMemberCost = 96;
  const std::uint64_t limit_;
  std::uint64_t spent_ = 0;
};

// nlohmann's own builder, each event counted first. (Its callback parser looks
// through the parent at every object's end: quadratic for the index's one array.)
class CountedBuilder : IndexCost {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
  CountedBuilder(Json& root, std::uint64_t limit) : IndexCost(limit), dom_(root, false) {}

  bool null() { return value(0) && dom_.null(); }
  bool boolean(bool v) { return value(0) && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return value(0) && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value(0) && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return value(0) && dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return value(v.size()) && dom_.string(v); }
  bool binary(Json::binary_t& v) { return value(v.size()) && dom_.binary(v); }
  bool key(Json::string_t& k) { return spend(depth_, true, k.size()) && dom_.key(k); }
  bool start_object(std::size_t n) { return open() && dom_.start_object(n); }
  bool end_object() { return close() && dom_.end_object(); }
  bool start_array(std::size_t n) { return open() && dom_.start_array(n); }
  bool end_array() { return close() && dom_.end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool value(std::uint64_t text) { return spend(depth_, false, text); }
  bool open() { return spend(depth_, false, 0) && spend(depth_, false, 0) && ++depth_; }
  bool close() {
    --depth_;
    return true;
  }
  Dom dom_;
  int depth_ = 0;
};

std::optional<Json> parse_index(const std::string& text) {
  Json value;
  CountedBuilder builder(value, kIndexValueFactor * text.size() + kIndexAllowance);
  try {
    if (Json::sax_parse(text, &builder) && value.is_array()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Non-blocking, so that a pipe or a device put in the index's place never holds the
// library; anything but a regular file within the size bound reads as unreadable.
Result<IndexRead> read_index(const fs::path& sons) {
  const fs::path path = sons / kIndexName;
  if (!disk_step(DiskStep::open, path)) return Err{last_os_error_text()};
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd && (errno == ENOENT || errno == ENOTDIR)) return IndexRead{IndexState::missing, {}};
  if (!fd && errno == ENXIO) return IndexRead{IndexState::unreadable, {}};
  if (!fd) return Err{last_os_error_text()};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err{last_os_error_text()};
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxIndexBytes)
    return IndexRead{IndexState::unreadable, {}};
  auto text = read_fd(fd.get(), kMaxIndexBytes, "");
  if (!text.ok() && text.error().empty()) return IndexRead{IndexState::unreadable, {}};
  if (!text.ok()) return text.err();
  // One JSON array and nothing else: a byte-order mark or any other value is unreadable.
  const std::string& t = text.value();
  const size_t first = t.find_first_not_of(" \t\n\r");
  if (first == std::string::npos || t[first] != '[') return IndexRead{IndexState::unreadable, {}};
  auto parsed = parse_index(t);
  text.value() = std::string();
  if (!parsed) return IndexRead{IndexState::unreadable, {}};
  std::vector<Json> items;
  items.reserve(parsed->size());
  for (Json& item : *parsed) items.push_back(std::move(item));
  return IndexRead{IndexState::readable, std::move(items)};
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

// Another process's change takes a moment; one that holds the file lock longer (a
// process stopped in a debugger, a hung disk) must not hold this one for ever.
Status lock_within(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return Err{last_os_error_text()};
    if (std::chrono::steady_clock::now() >= deadline) return Err{kLibraryBusy};
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return {};
}

// The file lock beside the index, opened without following a link: a link in its place
// is removed (what it points to is never touched) and a real lock made.
Result<Fd> open_lock_file(const fs::path& sons) {
  const fs::path path = sons / kIndexLockName;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) return fd;
    if (fd || errno == EISDIR) return Err{kLockNotAFile};
    if (errno != ELOOP) return Err{last_os_error_text()};
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Err{last_os_error_text()};
  }
  return Err{kLockNotAFile};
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
  // What is written must read back: an index past the bounds would be set aside whole.
  const std::string text = write_json_pretty(Json(items));
  if (text.size() > kMaxIndexBytes || !IndexCost(kIndexValueFactor * text.size() + kIndexAllowance).fits(items))
    return Err{kIndexTooBig};
  return write_replacing(sons / kIndexName, text);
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
  auto lock = open_lock_file(sons);
  if (!lock.ok()) return lock.err();
  span.file_lock_ = std::move(lock.value());
  if (auto locked = lock_within(span.file_lock_.get(), state.index_lock->wait()); !locked.ok()) return locked.err();
  if (auto repaired = span.repair(); !repaired.ok()) return repaired.err();
  return span;
}

}  // namespace tw
