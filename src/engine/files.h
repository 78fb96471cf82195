#pragma once
#include <filesystem>
#include <string>

#include "engine/result.h"

namespace tw {

// The whole content of a file, or the system's error text.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace tw
