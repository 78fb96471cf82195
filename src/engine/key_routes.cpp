#include "engine/key_routes.h"

#include <unistd.h>

#include <system_error>

#include "engine/body.h"
#include "engine/keys.h"
#include "engine/os_error.h"
#include "engine/text.h"

namespace tw {
namespace {

constexpr const char* kBadCharacters = "Cette clé contient des caractères invalides.";

Status create_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Err{os_error_text(ec)};
  return {};
}

// A legacy "claude.key" is removed as a file: a folder of that name is an error.
Status remove_legacy_claude_key(const std::filesystem::path& dir) {
  const auto path = dir / "claude.key";
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  if (::unlink(path.c_str()) != 0) return Err{last_os_error_text()};
  return {};
}

Json ok_reply() { return Json{{"ok", true}}; }

// Status waits this long for the keys' lookup, then tells the last one known.
constexpr std::chrono::milliseconds kStatusWait{50};

}  // namespace

ApiReply route_status(const AppState& state, const Json&) {
  const KeyPresence keys = key_presence(state.dir, kStatusWait);
  Json reply = Json::object();
  reply["claude_key"] = keys.claude;
  reply["dossier"] = lossy_utf8(state.dir.string());
  reply["key"] = keys.fal;
  reply["listen_model"] = kDefaultListenModel;
  reply["ok"] = true;
  reply["version"] = kEngineVersion;
  return reply;
}

ApiReply route_key(const AppState& state, const Json& body) {
  const std::string key = trim(body_text(body, "key"));
  if (key.size() <= 9) return Err{"Cette clé paraît incomplète."};
  if (!usable_key(key)) return Err{kBadCharacters};
  if (auto made = create_data_dir(state.dir); !made) return made.err();
  if (auto stored = secret_store()->store(KeyEntry::fal, key); !stored) return stored.err();
  refresh_key_presence(state.dir, KeyEntry::fal);
  return ok_reply();
}

ApiReply route_claude_key(const AppState& state, const Json& body) {
  const std::string key = trim(body_text(body, "key"));
  if (!key.empty() && (key.size() < 20 || !key.starts_with(kClaudeKeyPrefix))) {
    return Err{"Ce n'est pas une clé Claude : elle commence par « " +
               std::string(kClaudeKeyPrefix) + " »."};
  }
  if (!usable_key(key)) return Err{kBadCharacters};
  if (auto made = create_data_dir(state.dir); !made) return made.err();
  if (key.empty()) {
    if (auto removed = secret_store()->remove(KeyEntry::claude); !removed) return removed.err();
    if (auto removed = remove_legacy_claude_key(state.dir); !removed) return removed.err();
  } else if (auto stored = secret_store()->store(KeyEntry::claude, key); !stored) {
    return stored.err();
  }
  refresh_key_presence(state.dir, KeyEntry::claude);
  Json reply = ok_reply();
  reply["claude_key"] = !key.empty();
  return reply;
}

}  // namespace tw
