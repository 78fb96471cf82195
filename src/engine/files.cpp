/*
 * Plain whole-file reading and writing, with each failure reported as the system's error text.
 */
#include "engine/files.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "engine/os_error.h"

namespace tw {

Result<std::string> read_file(const std::filesystem::path& path) {
  // errno is cleared so that a failure which does not set it is not reported with a stale error.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err{last_os_error_text()};
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Err{last_os_error_text()};
  return content.str();
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried, and a short write continues with the bytes left.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{last_os_error_text()};
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace tw
