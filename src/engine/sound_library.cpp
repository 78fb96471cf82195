#include "engine/sound_library.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>

#include "engine/fal_client.h"
#include "engine/files.h"
#include "engine/os_error.h"
#include "engine/text.h"

namespace tw {

namespace {

constexpr const char* kIndexName = "_index.json";
constexpr const char* kIndexTmpName = "_index.json.tmp";
constexpr const char* kIndexLockName = "_index.json.lock";
constexpr const char* kSetAsidePrefix = "_index.json.illisible-";
constexpr const char* kDownloadTemplate = "_telechargement-XXXXXX";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close is seen.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads the whole file, or fails with `too_big` when it holds more than `cap` bytes.
Result<std::string> read_fd(int fd, std::uint64_t cap, const char* too_big) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err{last_os_error_text()};
  const bool regular = S_ISREG(st.st_mode);
  if (regular && static_cast<std::uint64_t>(st.st_size) > cap) return Err{too_big};
  std::string out;
  if (regular) out.reserve(static_cast<size_t>(st.st_size));
  std::array<char, 1 << 16> buf;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{last_os_error_text()};
    if (n == 0) return out;
    if (out.size() + static_cast<size_t>(n) > cap) return Err{too_big};
    out.append(buf.data(), static_cast<size_t>(n));
  }
}

void sync_folder(const fs::path& folder) {
  // Makes a rename inside the folder durable; the rename has happened already,
  // so a failure here is not the caller's failure.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status write_durably(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return Err{last_os_error_text()};
  if (Status written = write_all(fd.get(), bytes); !written.ok()) return written;
  if (::fsync(fd.get()) != 0) return Err{last_os_error_text()};
  if (!fd.close()) return Err{last_os_error_text()};
  return {};
}

Status make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{os_error_text(ec)};
  return {};
}

enum class IndexState { missing, readable, unreadable };

struct IndexRead {
  IndexState state;
  std::vector<Json> items;
};

IndexRead read_index(const fs::path& sons) {
  Fd fd(::open((sons / kIndexName).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return {errno == ENOENT || errno == ENOTDIR ? IndexState::missing : IndexState::unreadable, {}};
  auto text = read_fd(fd.get(), std::numeric_limits<std::uint64_t>::max(), "");
  if (!text.ok()) return {IndexState::unreadable, {}};
  // One JSON array and nothing else: a byte-order mark or any other value is unreadable.
  const std::string& t = text.value();
  const size_t first = t.find_first_not_of(" \t\n\r");
  if (first == std::string::npos || t[first] != '[') return {IndexState::unreadable, {}};
  auto parsed = parse_json(t);
  if (!parsed.ok() || !parsed.value().is_array()) return {IndexState::unreadable, {}};
  return {IndexState::readable, parsed.value().get<std::vector<Json>>()};
}

// An index that exists but cannot be read is moved aside before it is replaced,
// so that the sounds it records are never lost.
Status keep_unreadable_index(const fs::path& sons) {
  if (read_index(sons).state != IndexState::unreadable) return {};
  for (int n = 1;; ++n) {
    if (rename_no_replace(sons / kIndexName, sons / (kSetAsidePrefix + std::to_string(n))))
      return {};
    if (errno != EEXIST) return Err{last_os_error_text()};
  }
}

bool slug_letter(char32_t c, char& out) {
  // Folding of U+00C0..U+00FF; '.' marks the characters that are separators.
  static constexpr std::string_view fold =
      "aaa.a..ceeee..ii"
      "....o.o..u.uu..."
      "aaaaaa.ceeeeiiii"
      ".nooo.o..uuuu..y";
  if (c >= 0xC0 && c <= 0xFF) {
    out = fold[c - 0xC0];
    return out != '.';
  }
  if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c))) {
    out = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
  }
  return false;
}

std::string trim_underscores(std::string s) {
  const size_t first = s.find_first_not_of('_');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of('_') - first + 1);
}

bool is_drive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]));
}

std::string sound_extension(std::string_view head) {
  if (head.size() < 4) return ".mp3";
  if (head.starts_with("RIFF")) return ".wav";
  if (head.starts_with("OggS")) return ".ogg";
  return ".mp3";
}

std::string base_text(const Json& meta) {
  const auto name = meta.find("name");
  if (name != meta.end() && name->is_string() && !trim(name->get<std::string>()).empty())
    return name->get<std::string>();
  const auto prompt = meta.find("prompt");
  if (prompt != meta.end() && prompt->is_string())
    return first_chars(prompt->get<std::string>(), 32);
  return "son";
}

// A downloaded sound waiting in a "_" file of "sons", removed unless filed.
class PendingFile {
 public:
  explicit PendingFile(fs::path path) : path_(std::move(path)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }
  void moved_to(fs::path path) { path_ = std::move(path); }
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

struct Download {
  std::unique_ptr<PendingFile> file;
  std::string head;  // the first bytes, which choose the extension
};

// Streams the sound into a new "_" file of "sons" without holding any lock,
// so that memory stays flat and a failure leaves nothing behind.
Result<Download> download_sound(const fs::path& sons, const std::string& url) {
  if (auto made = make_folder(sons); !made.ok()) return Err{made.error()};
  std::string name = (sons / kDownloadTemplate).string();
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return Err{last_os_error_text()};
  Download out{std::make_unique<PendingFile>(name), {}};
  ::fchmod(fd.get(), 0644);
  Status written;
  auto fetched = fetch_to(url, [&](std::string_view chunk) {
    if (out.head.size() < 4) out.head.append(chunk.substr(0, 4 - out.head.size()));
    written = write_all(fd.get(), chunk);
    return written.ok();
  });
  if (!written.ok()) return Err{written.error()};
  if (!fetched.ok()) return Err{fetched.error()};
  if (::fsync(fd.get()) != 0 || !fd.close()) return Err{last_os_error_text()};
  return out;
}

}  // namespace

fs::path sound_folder(const fs::path& dir) { return dir / "sons"; }

bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

std::vector<Json> load_sound_index(const fs::path& dir) {
  return read_index(sound_folder(dir)).items;
}

Status save_sound_index(const fs::path& dir, const std::vector<Json>& items) {
  const fs::path sons = sound_folder(dir);
  if (auto made = make_folder(sons); !made.ok()) return made;
  if (auto kept = keep_unreadable_index(sons); !kept.ok()) return kept;
  const fs::path tmp = sons / kIndexTmpName;
  if (auto written = write_durably(tmp, write_json_pretty(Json(items))); !written.ok())
    return written;
  if (::rename(tmp.c_str(), (sons / kIndexName).c_str()) != 0) return Err{last_os_error_text()};
  sync_folder(sons);
  return {};
}

std::string sound_slug(std::string_view text) {
  std::string out;
  bool separated = false;
  for (size_t i = 0; i < text.size();) {
    char letter = 0;
    if (slug_letter(next_code_point(text, i), letter)) {
      out += letter;
      separated = false;
    } else if (!out.empty() && !separated) {
      out += '_';
      separated = true;
    }
  }
  out = trim_underscores(trim_underscores(std::move(out)).substr(0, 40));
  return out.empty() ? "son" : out;
}

std::uint64_t now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::string file_name_of(std::string_view path) {
  if (!is_valid_utf8(path)) return {};
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string_view part = path.substr(start, i - start);
    if (!part.empty() && part != "." && !(parts.empty() && start == 0 && is_drive(part)))
      parts.push_back(part);
    start = i + 1;
  }
  // "C:boom.mp3" names boom.mp3 on the drive C:.
  if (parts.empty() || parts.back() == "..") return {};
  std::string_view last = parts.back();
  if (parts.size() == 1 && last.size() > 2 && is_drive(last.substr(0, 2))) last.remove_prefix(2);
  return std::string(last);
}

Result<Json> store_sound(const AppState& state, const std::string& url, Json meta) {
  const fs::path sons = sound_folder(state.dir);
  auto download = download_sound(sons, url);
  if (!download.ok()) return Err{download.error()};
  PendingFile& file = *download.value().file;
  auto span = LibrarySpan::changing(state);
  if (!span.ok()) return Err{span.error()};

  std::vector<Json> items = load_sound_index(state.dir);
  if (!meta.is_object()) meta = Json::object();
  const std::string ext = sound_extension(download.value().head);
  const std::string stem = sound_slug(base_text(meta));
  std::string chosen;
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = n == 1 ? stem : stem + "_" + std::to_string(n);
    const fs::path target = sons / (candidate + ext);
    if (sound_name_taken(sons, items, candidate + ext)) continue;
    if (rename_no_replace(file.path(), target)) {
      file.moved_to(target);
      chosen = candidate;
      break;
    }
    if (errno != EEXIST) return Err{last_os_error_text()};
  }

  meta["file"] = chosen + ext;
  meta["name"] = chosen;
  meta["created"] = std::to_string(now_secs());
  items.insert(items.begin(), meta);
  // Saving syncs the folder, which makes the sound's new name durable too. Without
  // its record the sound would be invisible: it goes, as a failed download does.
  if (auto saved = save_sound_index(state.dir, items); !saved.ok()) return Err{saved.error()};
  file.keep();
  return meta;
}

Result<fs::path> resolve_sound(const fs::path& dir, std::string_view requested) {
  const auto not_found = [&] { return Err{"Son introuvable : " + lossy_utf8(requested)}; };
  if (requested.find('\0') != std::string_view::npos) return not_found();
  const std::string name = file_name_of(requested);
  if (name.empty() || name.front() == '_') return not_found();
  const fs::path sons = sound_folder(dir);
  const fs::path path = sons / name;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return not_found();
  // A link may only lead to another sound of the folder itself.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return not_found();
  const fs::path real_sons = fs::canonical(sons, ec);
  if (ec || real.parent_path() != real_sons || real.filename().string().front() == '_')
    return not_found();
  return path;
}

bool item_has_file(const Json& item, std::string_view file) {
  if (!item.is_object()) return false;
  const auto f = item.find("file");
  return f != item.end() && f->is_string() && f->get_ref<const std::string&>() == file;
}

bool sound_name_taken(const fs::path& sons, const std::vector<Json>& items,
                      const std::string& file) {
  std::error_code ec;
  return std::any_of(items.begin(), items.end(),
                     [&](const Json& i) { return item_has_file(i, file); }) ||
         fs::exists(fs::symlink_status(sons / file, ec));
}

std::string dotted_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

std::string sound_mime(const fs::path& path) {
  const std::string dotted = dotted_extension(path.filename().string());
  if (dotted.empty()) return "audio/mpeg";
  std::string ext = dotted.substr(1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "wav") return "audio/wav";
  if (ext == "ogg") return "audio/ogg";
  return "audio/mpeg";
}

Result<std::string> sound_data_url(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Err{last_os_error_text()};
  auto bytes = read_fd(fd.get(), kMaxSoundBytes, "Son trop lourd : plus de 300 Mo, il ne peut pas être lu.");
  if (!bytes.ok()) return Err{bytes.error()};
  return data_url(sound_mime(path), bytes.value());
}

Result<std::string> read_sound_job(const fs::path& dir, std::string_view requested) {
  auto path = resolve_sound(dir, requested);
  if (!path.ok()) return Err{path.error()};
  return sound_data_url(path.value());
}

Result<LibrarySpan> LibrarySpan::reading(const AppState& state) {
  auto guard = state.lock->acquire();
  if (!guard.ok()) return guard.err();
  return LibrarySpan(std::move(guard.value()));
}

Result<LibrarySpan> LibrarySpan::changing(const AppState& state) {
  auto span = reading(state);
  if (!span.ok()) return span;
  const fs::path sons = sound_folder(state.dir);
  if (auto made = make_folder(sons); !made.ok()) return Err{made.error()};
  const int fd = ::open((sons / kIndexLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Err{last_os_error_text()};
  span.value().file_lock_ = fd;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Err{last_os_error_text()};
  }
  return span;
}

LibrarySpan::LibrarySpan(LibrarySpan&& other) noexcept
    : guard_(std::move(other.guard_)), file_lock_(std::exchange(other.file_lock_, -1)) {}

LibrarySpan::~LibrarySpan() {
  // Closing the file releases the file lock, before the AppState lock goes.
  if (file_lock_ >= 0) ::close(file_lock_);
}

}  // namespace tw
