#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace tw {

// The whole content of a file, or the system's error text.
Result<std::string> read_file(const std::filesystem::path& path);

// Writes every byte to an open file; a failure is the system's text.
Status write_all(int fd, std::string_view bytes);

}  // namespace tw
