/*
 * Downloads sounds into the library folder, names and records them in the index, and resolves,
 * opens and encodes library sounds for pages. store_sound streams the download into a locked "_"
 * pending file with no lock held, then takes a changing span, picks the first name that neither a
 * record nor a folder entry holds, and hands a SoundMove to the span, trying the next number when
 * the move reports the name taken. PendingFile removes the download on every return unless keep()
 * ran after the move. The readers take no lock and report a vanished or non-regular file as "Son
 * introuvable".
 */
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
#include <memory>

#include "engine/base64.h"
#include "engine/fal_client.h"
#include "engine/disk.h"
#include "engine/media_kind.h"
#include "engine/os_error.h"
#include "engine/route_memory.h"
#include "engine/text.h"

namespace tw {

namespace {

constexpr const char* kDownloadTemplate = "_telechargement-XXXXXX";
constexpr const char* kSoundTooBig = "Son trop lourd : plus de 300 Mo, il ne peut pas être lu.";

// True with the character to append in `out`, false for a separator. The table is indexed by c -
// 0xC0, so it must hold exactly 64 characters; anything above U+00FF, and any non-alphanumeric
// ASCII character, is a separator.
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
  if (c < 0x80 && ascii_alnum(static_cast<unsigned char>(c))) {
    out = ascii_lower(static_cast<char>(c));
    return true;
  }
  return false;
}

// Example: "__ab_" gives first 2 and last 3, so substr(2, 2) is "ab"; an empty or all-underscore
// string gives empty through npos.
std::string trim_underscores(std::string s) {
  const size_t first = s.find_first_not_of('_');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of('_') - first + 1);
}

// A drive part is a letter and a colon, e.g. "C:".
bool is_drive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]));
}

// A name of only blanks falls through to the prompt, cut to 32 characters by first_chars; with
// neither, the stem is "son".
std::string base_text(const Json& meta) {
  const auto name = meta.find("name");
  if (name != meta.end() && name->is_string() && !trim(name->get<std::string>()).empty())
    return name->get<std::string>();
  const auto prompt = meta.find("prompt");
  if (prompt != meta.end() && prompt->is_string())
    return first_chars(prompt->get<std::string>(), 32);
  return "son";
}

// A downloaded sound waiting in a "_" file of "sons", removed unless filed. The
// file lock it holds tells the repair of another span that its process lives.
class PendingFile {
 public:
  PendingFile(fs::path path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // The Fd member closes after this body, so the file lock is released only once the file is
  // already unlinked.
  ~PendingFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // Clears the path, so the destructor leaves the file that now bears its library name.
  void keep() { path_.clear(); }

 private:
  fs::path path_;
  Fd fd_;
};

// A new download file, locked; made again when a repair removed it before the lock.
Result<std::unique_ptr<PendingFile>> new_download_file(const fs::path& sons) {
  for (;;) {
    // The template is rebuilt on each pass, because mkostemp rewrites the Xs of the buffer in
    // place.
    std::string name = (sons / kDownloadTemplate).string();
    if (!disk_step(DiskStep::open, name)) return Err{last_os_error_text()};
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return Err{last_os_error_text()};
    auto file = std::make_unique<PendingFile>(name, std::move(fd));
    struct stat st {};
    if (::flock(file->fd(), LOCK_EX) != 0 || ::fstat(file->fd(), &st) != 0)
      return Err{last_os_error_text()};
    // No link left means another span's repair removed the file before the lock; the path is
    // dropped, not unlinked, since that name may now be another file's, and a new file is made.
    if (st.st_nlink == 0) {
      file->keep();
      continue;
    }
    ::fchmod(file->fd(), 0644);
    return file;
  }
}

struct Download {
  std::unique_ptr<PendingFile> file;
  std::string ext;
};

// The downloaded file's bytes, read where they lie to tell its format.
ByteSource file_bytes(int fd) {
  struct stat st {};
  const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return {size, [fd](std::uint64_t offset, std::size_t count) {
            std::string out(count, '\0');
            ssize_t got = -1;
            do got = ::pread(fd, out.data(), count, static_cast<off_t>(offset));
            while (got < 0 && errno == EINTR);
            out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            return out;
          }};
}

// Streams the sound into a new "_" file of "sons" without holding any lock,
// so that memory stays flat and a failure leaves nothing behind.
Result<Download> download_sound(const fs::path& dir, const fs::path& sons, const std::string& url) {
  if (auto made = make_folder(sons); !made.ok()) return made.err();
  auto file = new_download_file(sons);
  if (!file.ok()) return file.err();
  Download out{std::move(file.value()), {}};
  Status written;
  // Returning false stops the fetch; `written` keeps the write's failure, which is reported before
  // the fetch's error that this stop causes.
  auto fetched = fetch_to(dir, url, [&](std::string_view chunk) {
    written = write_all(out.file->fd(), chunk);
    return written.ok();
  });
  if (!written.ok()) return written.err();
  if (!fetched.ok()) return fetched.err();
  // The format is told by the content, not the URL; on any early return the pending file is
  // unlinked.
  const auto ext = sound_extension_of(file_bytes(out.file->fd()));
  if (!ext) return Err{kNotASound};
  out.ext = *ext;
  // The data reaches the disk before the move makes the index name the file.
  if (!disk_step(DiskStep::fsync, out.file->path()) || ::fsync(out.file->fd()) != 0)
    return Err{last_os_error_text()};
  return out;
}

Err not_found(std::string_view requested) {
  return Err{"Son introuvable : " + quoted_input(requested)};
}

}  // namespace

std::string requested_sound_name(std::string_view requested) {
  // A NUL would cut the name once it becomes a path to open.
  if (requested.find('\0') != std::string_view::npos) return {};
  std::string name = file_name_of(requested);
  if (name.empty() || name.front() == '_') return {};
  return name;
}

// Example: "Café noir!" gives c, a, f, e, one "_" for the space, n, o, i, r, then "_" for "!", and
// the final trim leaves "cafe_noir". i advances only through next_code_point.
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
  // The cut to 40 may end on a "_", which the outer trim removes, so a stem can be shorter than
  // 40.
  out = trim_underscores(trim_underscores(std::move(out)).substr(0, 40));
  return out.empty() ? "son" : out;
}

std::uint64_t now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Example: "C:\x\a.mp3" drops the leading "C:" and keeps "x" and "a.mp3", giving "a.mp3"; "a/.."
// gives empty.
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
  // Only a lone part has its drive prefix stripped.
  if (parts.size() == 1 && last.size() > 2 && is_drive(last.substr(0, 2))) last.remove_prefix(2);
  return std::string(last);
}

Result<Json> store_sound(const AppState& state, const std::string& url, Json meta) {
  const fs::path sons = sound_folder(state.dir);
  auto download = download_sound(state.dir, sons, url);
  if (!download.ok()) return download.err();
  PendingFile& file = *download.value().file;
  // Taken only now, after the download, so no lock holder waits for the network.
  auto span = LibrarySpan::changing(state);
  if (!span.ok()) return span.err();
  auto items = span.value().items();
  if (!items.ok()) return items.err();

  // Any non-object meta, such as an array, is replaced whole by an empty object.
  if (!meta.is_object()) meta = Json::object();
  const std::string& ext = download.value().ext;
  const std::string stem = sound_slug(base_text(meta));
  meta["created"] = std::to_string(now_secs());
  // Example: when "cafe_noir.mp3" is taken, the next candidate is "cafe_noir_2.mp3", then "_3".
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = n == 1 ? stem : stem + "_" + std::to_string(n);
    if (sound_name_taken(sons, items.value(), candidate + ext)) continue;
    meta["file"] = candidate + ext;
    meta["name"] = candidate;
    // The records are copied with the new one at their head, newest first.
    SoundMove move{file.path().filename().string(), candidate + ext, items.value()};
    move.items.insert(move.items.begin(), meta);
    auto moved = span.value().move(move);
    if (!moved.ok()) return moved.err();
    if (!moved.value()) continue;  // taken meanwhile by a file of another writer
    file.keep();
    return meta;
  }
}

Result<fs::path> resolve_sound(const fs::path& dir, std::string_view requested) {
  const std::string name = requested_sound_name(requested);
  if (name.empty()) return not_found(requested);
  const fs::path path = sound_folder(dir) / name;
  std::error_code ec;
  // symlink_status does not follow a link, and a status error reads as not a regular file; the
  // file may still go before it is opened.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return not_found(requested);
  return path;
}

Result<SoundFile> open_sound(const fs::path& dir, std::string_view requested) {
  SoundFile sound{{}, requested_sound_name(requested)};
  if (sound.name.empty()) return not_found(requested);
  auto file = open_own_file(sound_folder(dir) / sound.name, kMaxFileBytes, kSoundTooBig);
  if (file.ok()) {
    sound.file = std::move(file.value());
    return sound;
  }
  const int why = errno;
  // A missing entry, a link refused by no-follow, or a bad name reads as not found; any other
  // failure, the size bound included, keeps its own text.
  if (why == ENOENT || why == ENOTDIR || why == ELOOP || why == EINVAL || why == ENAMETOOLONG)
    return not_found(requested);
  return file.err();
}

bool item_has_file(const Json& item, std::string_view file) {
  if (!item.is_object()) return false;
  const auto f = item.find("file");
  return f != item.end() && f->is_string() && f->get_ref<const std::string&>() == file;
}

// symlink_status makes a dangling link or a folder of that name count as taken.
bool sound_name_taken(const fs::path& sons, const std::vector<Json>& items,
                      const std::string& file) {
  std::error_code ec;
  return std::any_of(items.begin(), items.end(),
                     [&](const Json& i) { return item_has_file(i, file); }) ||
         fs::exists(fs::symlink_status(sons / file, ec));
}

std::string dotted_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // Example: "a.mp3" gives ".mp3", ".wav" gives none, "a." gives ".".
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

std::optional<std::string_view> sound_extension_type(const std::string& name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}, {".ogg", "audio/ogg"}};
  const std::string ext = ascii_lower(dotted_extension(name));
  for (const auto& [dotted, type] : kTypes)
    if (ext == dotted) return type;
  return std::nullopt;
}

std::string sound_mime(const fs::path& path) {
  return std::string(sound_extension_type(path.filename().string()).value_or("audio/mpeg"));
}

Result<std::string> sound_data_url(const SoundFile& sound) {
  std::string out = "data:" + sound_mime(sound.name) + ";base64,";
  const std::uint64_t size = sound.file.size;
  // Example: 10 bytes take (10 + 2) / 3 * 4 = 16 characters after the prefix; the whole text is
  // held from the route's memory before it is allocated.
  const std::uint64_t text = out.size() + (size + 2) / 3 * 4;
  if (!hold_route_bytes(text)) return Err{kMemoryFull};
  out.reserve(text);
  // Whole pieces of a multiple of three bytes encode to the text of the whole.
  std::string piece(3 << 16, '\0');
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left));
    std::size_t filled = 0;
    while (filled < want) {
      const ssize_t n = ::read(sound.file.fd.get(), piece.data() + filled, want - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Err{last_os_error_text()};
      // The file ended before its recorded size.
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    out += base64_encode(std::string_view(piece.data(), filled));
    if (filled < want) break;  // the file shrank meanwhile
    left -= filled;
  }
  return out;
}

// Takes no lock: the file is opened once and read from that descriptor.
Result<std::string> read_sound_job(const fs::path& dir, std::string_view requested) {
  auto sound = open_sound(dir, requested);
  if (!sound.ok()) return sound.err();
  return sound_data_url(sound.value());
}

}  // namespace tw
