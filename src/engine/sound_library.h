// The sound library: the folder "sons" in the data folder, its index
// "_index.json" of LibraryItem records (sound_index.h), and the trash "_corbeille".
//
// Locks and threads. Every call here may run on any thread, several at once; none
// may run on the window's main thread, since they touch the disk and store_sound
// the network. The index is guarded by the AppState lock, one per process and not
// re-entrant, and against other processes by the file lock "_index.json.lock":
// - store_sound takes both, through a changing LibrarySpan (sound_index.h), only
//   after its download, so no holder ever waits for the network;
// - the routes of sound_routes.h take them for their own span (the listing only
//   the AppState lock unless there is something to repair; the listening judge
//   twice, never across its call to the model);
// - everything else takes no lock: the helpers are pure, and resolve_sound,
//   open_sound, sound_data_url and read_sound_job only read a file, which a
//   concurrent rename or delete may take away first ("Son introuvable : …");
// - sound_name_taken reads the folder: its callers hold a changing span, so that
//   the name they choose is still free when they move the file.
// A thread that holds a LibrarySpan must call none of the lock takers: it would
// wait for itself until the lock's bound and fail with kLibraryBusy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_state.h"
#include "engine/disk.h"
#include "engine/json.h"
#include "engine/result.h"
#include "engine/sound_index.h"

namespace tw {

namespace fs = std::filesystem;

// The file stem made from a name or a description: most accented Latin-1 letters
// folded ("é" to "e", "ç" to "c"), ASCII letters lower-cased and digits kept, every
// other run of characters one "_", none at either end, at most 40 characters;
// "son" when nothing is left.
std::string sound_slug(std::string_view text);
// The requested name's last component when it may name a sound (never an internal
// "_" file); empty otherwise.
std::string requested_sound_name(std::string_view requested);
// The system clock in whole seconds since 1970-01-01 UTC; 0 for a clock set before.
std::uint64_t now_secs();
// The last component of a path (both "/" and "\" separate, "C:" is a drive); empty
// when the path ends in "..", a root or a drive, or is not UTF-8.
std::string file_name_of(std::string_view path);

// Downloads the sound behind `url` (a data URL or http(s)), files it under a
// unique name and records it at the head of the index. Returns the LibraryItem:
// `meta` with "file", "name" and "created" set. Takes both locks after the download.
Result<Json> store_sound(const AppState& state, const std::string& url, Json meta);

// The library sound that a page names (a regular file of "sons", links not
// followed), or "Son introuvable : <name>".
Result<fs::path> resolve_sound(const fs::path& dir, std::string_view requested);

// A library sound opened for reading as one of the engine's own files (disk.h): no
// link followed, a regular file of at most kMaxFileBytes checked once open, so that
// nothing swapped in meanwhile leads outside the folder. Anything else is
// "Son introuvable : <name>", past the bound "Son trop lourd : …".
struct SoundFile {
  OwnFile file;
  std::string name;
};
Result<SoundFile> open_sound(const fs::path& dir, std::string_view requested);

// The MIME type of a library sound's extension, in any case: ".mp3" "audio/mpeg",
// ".wav" "audio/wav", ".ogg" "audio/ogg"; none for any other name.
std::optional<std::string_view> sound_extension_type(const std::string& name);
// The MIME type told by a sound file's extension, "audio/mpeg" when it tells none.
std::string sound_mime(const fs::path& path);
// An open sound as a data URL, read in pieces so that only its text is held, and
// taken from the route's memory first.
Result<std::string> sound_data_url(const SoundFile& sound);

// Largest sound sent to the listening model: the sound's text, then the request that
// carries it, are held at once (about 2.7 times the sound) within the route's memory.
inline constexpr std::uint64_t kMaxListenedBytes = 64ull << 20;
inline constexpr const char* kTooLongToListen =
    "Son trop lourd pour l'écoute : plus de 64 Mo. L'écoute envoie le son entier au modèle ; "
    "raccourcis-le, puis réessaie.";
// The work of the host command `read_sound`: the sound as a data URL.
Result<std::string> read_sound_job(const fs::path& dir, std::string_view requested);

// Whether the index element is a record of that file.
bool item_has_file(const Json& item, std::string_view file);
// Whether a new file of that name would clash with a record or with any entry of
// "sons" (a file, a folder, a link); the caller holds a changing span.
bool sound_name_taken(const fs::path& sons, const std::vector<Json>& items,
                      const std::string& file);
// The extension with its dot, as it stands; none when the name holds no "." or only a leading one.
std::string dotted_extension(const std::string& name);

}  // namespace tw
