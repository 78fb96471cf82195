#include "engine/ai_memory.h"

#include <cerrno>

#include "engine/body.h"
#include "engine/drawings_folder.h"
#include "engine/disk.h"
#include "engine/json_body.h"
#include "engine/text.h"

namespace tw {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxKeyChars = 80;

// A record that is missing, no regular file of the folder, or broken reads as null;
// only a full memory budget fails, so that the page asks again rather than loses it.
// The record's size is held before it is read, and only once.
ApiReply read_record(const fs::path& file) {
  auto text = read_own_file(file, kMaxFileBytes, "");
  if (!text.ok()) return errno == ENOMEM ? ApiReply(text.err()) : Json();
  auto value = parse_json_body(text.value());
  return value.ok() ? std::move(value.value()) : Json();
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
  fs::path folder = drawings_dir(dir) / kMemoryFolder;
  fs::path file = folder / (key + ".json");
  if (body_text(body, "op") != "put") {
    auto record = read_record(file);
    if (!record.ok()) return record;
    return Json{{"data", std::move(record.value())}};
  }
  if (Status made = make_folder(folder); !made.ok()) return made.err();
  // A reader sees the old record or the new one, never half of one.
  Status written = write_replacing(file, write_json(body_value(body, "data")));
  if (!written.ok()) return written.err();
  return Json{{"ok", true}};
}

ApiReply route_perso_memoire(const AppState& state, const Json& body) {
  return drawing_memory(state.dir, body);
}

}  // namespace tw
