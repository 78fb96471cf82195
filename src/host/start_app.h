// Process start-up: the application context, the window "main" and the setup hook
// that registers the AppState.
#pragma once

#include <filesystem>

#include "assets/asset_table.h"
#include "engine/result.h"
#include "host/app_context.h"

namespace tw {

// Builds the context from the embedded tables; an icon that cannot be decoded is
// left out and start-up goes on.
AppContext build_app_context(const AssetTable& pages, const AssetTable& icons);

// Prepares `dir` with its "sons" folder and registers the AppState for it; when
// one is registered already, the new one is dropped and this still succeeds.
Status setup_app(const std::filesystem::path& dir);

// Without a GPU render node under `dri` (software GL), asks WebKit to paint the page
// on the CPU unless the user chose already: its GPU painting then compiles every new
// shader on the CPU, and the window stops drawing for a second or more after an
// import. True when it asked.
bool paint_on_cpu_without_gpu(const std::filesystem::path& dri = "/dev/dri");

// The process entry of the desktop window; returns the exit code.
int start_app(int argc, char** argv);

}  // namespace tw
