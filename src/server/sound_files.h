#pragma once
// GET "/sons/<file>": a library sound for the pages' audio players, with the
// same name checks as `read_sound_job`.
#include <filesystem>

#include "server/server_message.h"

namespace tw {

inline constexpr const char* kSoundFilesPrefix = "/sons/";

GetHandler sound_file_handler(std::filesystem::path dir);

}  // namespace tw
