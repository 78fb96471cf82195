// The sound library: the folder "sons" in the data folder, its index
// "_index.json" of LibraryItem records (sound_index.h), and the trash "_corbeille".
#pragma once

#include <cstdint>
#include <filesystem>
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

std::string sound_slug(std::string_view text);
std::uint64_t now_secs();
std::string file_name_of(std::string_view path);

// Downloads the sound behind `url` (a data URL or http(s)), files it under a
// unique name and records it at the head of the index. Returns the LibraryItem.
Result<Json> store_sound(const AppState& state, const std::string& url, Json meta);

// The library sound that a page names (a regular file of "sons", links not
// followed), or "Son introuvable : <name>".
Result<fs::path> resolve_sound(const fs::path& dir, std::string_view requested);

// A library sound opened for reading: relative to "sons", without following a
// link, and checked as a regular file once open, so that nothing swapped in
// meanwhile leads outside the folder.
struct SoundFile {
  OwnFile file;
  std::string name;
};
Result<SoundFile> open_sound(const fs::path& dir, std::string_view requested);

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
// The work of the host command `read_sound`: the sound as a data URL. Takes no lock.
Result<std::string> read_sound_job(const fs::path& dir, std::string_view requested);

// Whether the index element is a record of that file.
bool item_has_file(const Json& item, std::string_view file);
// Whether a new file of that name would clash with a record or with any entry of "sons".
bool sound_name_taken(const fs::path& sons, const std::vector<Json>& items,
                      const std::string& file);
// The extension with its dot, as it stands; none when the name holds no "." or only a leading one.
std::string dotted_extension(const std::string& name);

}  // namespace tw
