#include "engine/app_state.h"

#include <system_error>

#include "engine/ai_memory.h"
#include "engine/disk.h"
#include "engine/drawings_folder.h"
#include "engine/os_error.h"
#include "engine/sound_index.h"

namespace tw {

Result<AppState> open_app_state(const std::filesystem::path& dir) {
  if (dir.empty()) return Err{"dossier de données introuvable"};
  std::error_code ec;
  std::filesystem::create_directories(sound_folder(dir), ec);
  if (ec) return Err{os_error_text(ec)};
  AppState state{dir};
  // Drawings and memory records half written by a process that died go now.
  const std::filesystem::path drawings = drawings_dir(dir);
  remove_dead_temporaries(drawings);
  remove_dead_temporaries(drawings / kMemoryFolder);
  // What a process killed mid-change left is repaired now; a library that cannot
  // be repaired yet still opens, and its listing says why.
  (void)load_repaired_listing(state);
  return state;
}

}  // namespace tw
