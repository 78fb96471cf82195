#include "engine/ai_memory.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "engine/body.h"
#include "engine/drawings_folder.h"
#include "engine/files.h"
#include "engine/os_error.h"

namespace tw {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxKeyChars = 80;

Json read_record(const fs::path& file) {
  auto text = read_file(file);
  if (!text.ok()) return nullptr;
  auto value = parse_json(text.value());
  return value.ok() ? value.value() : Json();
}

// Written to a temporary file of its own, flushed, then renamed over the
// record: a reader sees the old record or the new one, never half of one.
Status write_record(const fs::path& file, const std::string& text) {
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Err{os_error_text(errno)};
  Status written = write_all(fd, text);
  if (written.ok() && ::fsync(fd) != 0) written = Err{os_error_text(errno)};
  if (::close(fd) != 0 && written.ok()) written = Err{os_error_text(errno)};
  if (written.ok() && ::rename(temp.c_str(), file.c_str()) != 0) written = Err{os_error_text(errno)};
  if (!written.ok()) ::unlink(temp.c_str());
  return written;
}

}  // namespace

std::string memory_key(const Json& body) {
  std::string key;
  for (unsigned char c : body_text(body, "key")) {
    if (key.size() == kMaxKeyChars) break;
    if (ascii_alnum(c) || c == '_' || c == '-') key += static_cast<char>(c);
  }
  return key;
}

ApiReply drawing_memory(const fs::path& dir, const Json& body) {
  std::string key = memory_key(body);
  if (key.empty()) return Err{"Clé de mémoire vide."};
  fs::path folder = drawings_dir(dir) / ".memoire";
  fs::path file = folder / (key + ".json");
  if (body_text(body, "op") != "put") return Json{{"data", read_record(file)}};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{os_error_text(ec)};
  Status written = write_record(file, write_json(body_value(body, "data")));
  if (!written.ok()) return Err{written.error()};
  return Json{{"ok", true}};
}

ApiReply route_perso_memoire(const AppState& state, const Json& body) {
  return drawing_memory(state.dir, body);
}

}  // namespace tw
