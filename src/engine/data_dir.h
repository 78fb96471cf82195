#pragma once
#include <filesystem>

namespace tw {

inline constexpr const char* kBundleId = "com.tarnwick.app";

// The per-user data folder: $XDG_DATA_HOME when it is absolute, else
// ~/.local/share, joined with the bundle identifier. Not created here.
std::filesystem::path data_dir();

}  // namespace tw
