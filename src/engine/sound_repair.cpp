// The journal of moves and the repair of a library that a killed process left
// half changed. Everything here runs inside a changing LibrarySpan, so no live
// process of ours is between a move and its index.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

#include "engine/disk.h"
#include "engine/json_body.h"
#include "engine/os_error.h"
#include "engine/sound_entries.h"
#include "engine/sound_index.h"
#include "engine/sound_listing.h"
#include "engine/sound_library.h"
#include "engine/text.h"

namespace tw {

namespace {

constexpr const char* kJournalName = "_index.json.journal";
constexpr const char* kBrokenJournalPrefix = "_index.json.journal.illisible-";
// A journal is an index and the two names of its move.
constexpr std::uint64_t kMaxJournalHead = 64 << 10;
constexpr const char* kLostRecordsPrefix = "_index.json.sans-fichier-";
// Temporary files of the index, its journal and what is kept aside, all written under
// the file lock only.
constexpr std::string_view kIndexFamily = kIndexName;

// Whether something is there; when that cannot be told, it counts as there.
bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// Sets a file aside under the first free "<prefix>N" of its folder.
Status set_aside(const fs::path& file, const std::string& prefix) {
  for (int n = 1;; ++n) {
    if (rename_no_replace(file, file.parent_path() / (prefix + std::to_string(n)))) return {};
    if (errno != EEXIST) return Err{last_os_error_text()};
  }
}

Status write_aside(const fs::path& folder, const std::string& prefix, const std::string& text) {
  for (int n = 1;; ++n) {
    auto written = write_new(folder / (prefix + std::to_string(n)), text);
    if (!written.ok()) return written.err();
    if (written.value()) return {};
  }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool in_trash(std::string_view name) {
  return name.starts_with(kTrashName) && name.substr(std::string_view(kTrashName).size()).starts_with("/");
}

// The journal of a dead process, replayed only where that removes nothing: a move
// not made (the file at `from` only) is made, a move made (at `to` only) is
// finished by saving its index, a move between two names of one file (a hard link
// half done) drops the name left behind. Anything else (one name for both ends, two
// files, neither, a name that is no regular file) fails, and the journal is set
// aside with every file where it stands.
Status replay_journal(LibrarySpan& span, const SoundMove& move) {
  if (move.from == move.to) return Err{"same name"};
  const fs::path sons = sound_folder(span.dir());
  auto from = library_entry(sons, move.from);
  auto to = library_entry(sons, move.to);
  if (!from.ok()) return from.err();
  if (!to.ok()) return to.err();
  for (const auto* entry : {&from.value(), &to.value()}) {
    if (*entry && !S_ISREG((*entry)->st_mode)) return Err{"no regular file"};  // kept aside, never shown
  }
  if (!from.value() && !to.value()) return Err{"no file"};
  if (from.value() && to.value()) {
    if (!same_file(*from.value(), *to.value())) return Err{"two files"};
    if (auto removed = remove_library_entry(sons, move.from); !removed.ok()) return removed;
  }
  if (!to.value() && !move_library_entry(sons, move.from, move.to)) return Err{last_os_error_text()};
  return span.save(move.items);
}

// The names the engine's own moves take: a library sound (never an internal "_" file,
// never a path that climbs out: the journal is a file anyone could have written).
bool sound_name(std::string_view name) {
  return !name.empty() && requested_sound_name(name) == name;
}

bool download_name(std::string_view name) {
  if (!name.starts_with(kDownloadPrefix)) return false;
  const std::string_view tail = name.substr(kDownloadPrefix.size());
  return tail.size() == 6 &&
         std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return ascii_alnum(c); });
}

// A download filed under a sound's name, a sound renamed, a sound moved into the trash.
bool engine_move(std::string_view from, std::string_view to) {
  if (download_name(from)) return sound_name(to);
  if (!sound_name(from)) return false;
  return sound_name(to) || (in_trash(to) && sound_name(to.substr(std::string_view(kTrashName).size() + 1)));
}

// The index a move leaves keeps every record of the present one but those of the file moved.
bool keeps_other_records(const std::vector<Json>& present, const SoundMove& move) {
  std::multiset<std::string> after;
  for (const Json& item : move.items) after.insert(write_json(item));
  return std::all_of(present.begin(), present.end(), [&](const Json& item) {
    if (item_has_file(item, move.from)) return true;
    const auto found = after.find(write_json(item));
    if (found == after.end()) return false;
    after.erase(found);
    return true;
  });
}

// Anything but a move the engine makes, and a journal whose replay fails, is kept
// aside unplayed for whoever wants to look at it, so that it never blocks the library.
Status finish_journal(LibrarySpan& span) {
  const fs::path journal = sound_folder(span.dir()) / kJournalName;
  auto text = read_own_file(journal, kMaxIndexBytes + kMaxJournalHead, "");
  if (!text.ok() && errno == ENOENT) return {};
  // A pipe, a link, a file past the index's bounds: kept aside, never waited for.
  if (!text.ok() && (errno == ELOOP || errno == EINVAL || errno == EFBIG))
    return set_aside(journal, kBrokenJournalPrefix);
  if (!text.ok()) return text.err();
  auto parsed = parse_json_body(text.value());
  const Json& j = parsed.ok() ? parsed.value() : Json();
  const bool whole = j.is_object() && j.contains("from") && j["from"].is_string() &&
                     j.contains("to") && j["to"].is_string() && j.contains("items") &&
                     j["items"].is_array();
  if (!whole) return set_aside(journal, kBrokenJournalPrefix);
  const SoundMove move{j["from"], j["to"], j["items"].get<std::vector<Json>>()};
  auto present = span.items();
  if (!present.ok()) return present.err();
  if (!engine_move(move.from, move.to) || !keeps_other_records(present.value(), move) ||
      !replay_journal(span, move).ok())
    return set_aside(journal, kBrokenJournalPrefix);
  return remove_file(journal);
}

// A download whose process is gone: nobody holds its file lock any more.
bool dead_download(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

bool stale_temporary(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.starts_with(kDownloadPrefix)) return dead_download(path);
  // "_index.json.tmp" alone was an older version's.
  return name.starts_with(kIndexFamily) &&
         (name.find(kTemporaryMark) != std::string::npos || name.ends_with(".tmp"));
}

bool sound_file_name(const std::string& name) {
  if (name.empty() || name.front() == '_' || name.front() == '.') return false;
  return sound_extension_type(name).has_value();
}

// A name the library can serve, rename and delete: valid text, no separator, no drive.
bool settled_name(const std::string& name) { return file_name_of(name) == name; }

// What disagrees between the index and the folder.
struct Strays {
  std::vector<fs::path> temporaries;
  std::vector<std::string> unrecorded;  // sound files no record names
  std::vector<std::string> unsettled;   // sound files under a name the library cannot serve
  std::vector<size_t> lost;             // records whose file is gone, and elements that are no record
  bool journal = false;
  bool any() const {
    return journal || !temporaries.empty() || !unrecorded.empty() || !unsettled.empty() || !lost.empty();
  }
};

Strays find_strays(const fs::path& sons, const std::vector<Json>& items) {
  Strays out;
  std::set<std::string> recorded;
  for (size_t i = 0; i < items.size(); ++i) {
    const Json& item = items[i];
    const auto file = item.is_object() ? item.find("file") : item.end();
    if (!item.is_object() || file == item.end() || !file->is_string()) {
      out.lost.push_back(i);
      continue;
    }
    const std::string& name = file->get_ref<const std::string&>();
    recorded.insert(name);
    const bool plain = settled_name(name) && !name.starts_with("_");
    if (!plain || !entry_exists(sons / name)) out.lost.push_back(i);
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sons, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == kJournalName) out.journal = true;
    std::error_code kind;
    if (!fs::is_regular_file(entry.symlink_status(kind))) continue;
    if (stale_temporary(entry.path())) out.temporaries.push_back(entry.path());
    if (!sound_file_name(name) || recorded.count(name)) continue;
    (settled_name(name) ? out.unrecorded : out.unsettled).push_back(name);
  }
  return out;
}

// Says once in the process's life that a file is left out of the library.
void note_unusable(const std::string& name, const std::string& why) {
  static std::mutex mutex;
  static std::set<std::string> told;
  std::lock_guard lock(mutex);
  if (!told.insert(name).second) return;
  std::fprintf(stderr, "Bibliothèque de sons : « %s » ne peut pas être rangé (%s) ; il reste à part.\n",
               lossy_utf8(name).c_str(), why.c_str());
}

// A hand-placed file whose name the library cannot serve (bytes that are not text, a
// "\\" or a drive's ":") is renamed once to the first free name made from it, so it is
// listed, played and renamed like any other; the name it had when that fails.
std::optional<std::string> settle_name(const fs::path& sons, const std::vector<Json>& items,
                                       const std::string& name) {
  const std::string ext = dotted_extension(name);
  const std::string stem = sound_slug(lossy_utf8(name.substr(0, name.size() - ext.size())));
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = (n == 1 ? stem : stem + "_" + std::to_string(n)) + ext;
    if (sound_name_taken(sons, items, candidate)) continue;
    if (move_library_entry(sons, name, candidate)) {
      sync_folder(sons);
      return candidate;
    }
    if (errno == EEXIST) continue;
    note_unusable(name, last_os_error_text());
    return std::nullopt;
  }
}

Json recovered_record(const fs::path& sons, const std::string& file) {
  struct stat st {};
  ::lstat((sons / file).c_str(), &st);
  const std::string ext = dotted_extension(file);
  return {{"created", std::to_string(std::max<time_t>(st.st_mtime, 0))},
          {"duration", nullptr},
          {"engine", ""},
          {"file", file},
          {"kind", "bruitage"},
          {"loop", false},
          {"name", file.substr(0, file.size() - ext.size())},
          {"prompt", ""}};
}

// Records agree with files again: lost records are kept aside in a file of their
// own, unrecorded sounds get a record at the head of the index. One pass, whatever
// the number of each.
Status reconcile(LibrarySpan& span, std::vector<Json> items, const Strays& strays) {
  const fs::path sons = sound_folder(span.dir());
  std::vector<std::string> unrecorded = strays.unrecorded;
  for (const std::string& name : strays.unsettled) {
    if (auto settled = settle_name(sons, items, name)) unrecorded.push_back(*settled);
  }
  if (strays.lost.empty() && unrecorded.empty()) return {};
  std::vector<bool> gone(items.size());
  for (size_t i : strays.lost) gone[i] = true;
  Json lost = Json::array();
  std::vector<Json> kept;
  kept.reserve(items.size() - strays.lost.size() + unrecorded.size());
  for (auto file = unrecorded.rbegin(); file != unrecorded.rend(); ++file)
    kept.push_back(recovered_record(sons, *file));
  for (size_t i = 0; i < items.size(); ++i)
    (gone[i] ? lost.get_ref<Json::array_t&>() : kept).push_back(std::move(items[i]));
  if (!lost.empty()) {
    if (auto aside = write_aside(sons, kLostRecordsPrefix, write_json_pretty(lost)); !aside.ok())
      return aside;
  }
  return span.save(kept);
}

}  // namespace

Result<bool> LibrarySpan::move(const SoundMove& move) {
  const fs::path sons = sound_folder(dir());
  const fs::path journal = sons / kJournalName;
  const Json entry = {{"from", move.from}, {"items", move.items}, {"to", move.to}};
  if (auto written = write_replacing(journal, write_json(entry)); !written.ok()) return written.err();
  if (!move_library_entry(sons, move.from, move.to)) {
    const int why = errno;
    if (auto removed = remove_file(journal); !removed.ok()) return removed.err();
    if (why == EEXIST) return false;
    return Err{os_error_text(why)};
  }
  sync_folder((sons / move.to).parent_path());
  sync_folder((sons / move.from).parent_path());
  if (auto saved = save(move.items); !saved.ok()) {
    // The index still names the file where it was: put it back.
    if (move_library_entry(sons, move.to, move.from)) (void)remove_file(journal);
    return saved.err();
  }
  // Left behind, the journal is only finished again, to the same index.
  (void)remove_file(journal);
  return true;
}

Status LibrarySpan::repair() {
  const fs::path sons = sound_folder(dir());
  if (auto finished = finish_journal(*this); !finished.ok()) return finished;
  auto items = this->items();
  if (!items.ok()) return items.err();
  const Strays strays = find_strays(sons, items.value());
  for (const fs::path& temporary : strays.temporaries) {
    if (auto removed = remove_file(temporary); !removed.ok()) return removed;
  }
  return reconcile(*this, std::move(items.value()), strays);
}

Result<ListingText> load_repaired_listing(const AppState& state) {
  const fs::path sons = sound_folder(state.dir);
  {
    auto reading = LibrarySpan::reading(state);
    if (!reading.ok()) return reading.err();
    const auto seen = library_state(sons);
    if (auto kept = seen ? kept_listing(*seen) : nullptr) return kept;
    auto items = reading.value().items();
    if (!items.ok()) return items.err();
    if (!find_strays(sons, items.value()).any()) {
      auto text = listing_text(items.value());
      if (seen) keep_listing(*seen, text);
      return text;
    }
  }
  auto span = LibrarySpan::changing(state);
  if (!span.ok()) return span.err();
  // Repaired under the file lock: nothing of ours changes the folder meanwhile.
  const auto seen = library_state(sons);
  auto items = span.value().items();
  if (!items.ok()) return items.err();
  auto text = listing_text(items.value());
  if (seen) keep_listing(*seen, text);
  return text;
}

}  // namespace tw
