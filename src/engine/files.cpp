#include "engine/files.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "engine/os_error.h"

namespace tw {

Result<std::string> read_file(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err{last_os_error_text()};
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Err{last_os_error_text()};
  return content.str();
}

}  // namespace tw
