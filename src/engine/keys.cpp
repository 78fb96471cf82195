#include "engine/keys.h"

#include <mutex>

#include "engine/disk.h"
#include "engine/text.h"

namespace tw {
namespace {

std::mutex store_mutex;
std::shared_ptr<SecretStore> current_store;

std::string from_environment(const char* name) {
  auto value = env_text(name);
  return value ? trim(*value) : std::string();
}

std::string from_store(KeyEntry entry) {
  auto secret = secret_store()->read(entry);
  return secret ? trim(*secret) : std::string();
}

// A legacy key file's text; missing, unreadable or not UTF-8 reads as empty.
std::string legacy_text(const std::filesystem::path& path) {
  auto text = read_own_file(path, 1 << 20, "");  // a key file is a line or two
  if (!text || !is_valid_utf8(text.value())) return {};
  return std::move(text).value();
}

// The first usable key of the sources, tried in order.
template <class... Sources>
std::string first_key(Sources&&... sources) {
  std::string key;
  ((key = sources(), !key.empty() && usable_key(key)) || ...);
  return usable_key(key) ? key : std::string();
}

std::string strip_quotes(std::string s, char quote) {
  const auto begin = s.find_first_not_of(quote);
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(quote) - begin + 1);
}

}  // namespace

std::optional<std::string> MemorySecretStore::read(KeyEntry entry) {
  std::lock_guard lock(mutex_);
  return entry == KeyEntry::fal ? fal_ : claude_;
}

Status MemorySecretStore::store(KeyEntry entry, std::string_view secret) {
  if (refuse) return Err{"Trousseau indisponible."};
  std::lock_guard lock(mutex_);
  (entry == KeyEntry::fal ? fal_ : claude_) = std::string(secret);
  return {};
}

Status MemorySecretStore::remove(KeyEntry entry) {
  if (refuse) return Err{"Trousseau indisponible."};
  std::lock_guard lock(mutex_);
  (entry == KeyEntry::fal ? fal_ : claude_).reset();
  return {};
}

std::shared_ptr<SecretStore> secret_store() {
  std::lock_guard lock(store_mutex);
  if (!current_store) current_store = make_libsecret_store();
  return current_store;
}

void set_secret_store(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(store_mutex);
  current_store = std::move(store);
}

bool usable_key(std::string_view key) { return !has_control_chars(key); }

std::string fal_key_from_env_file(std::string_view text) {
  constexpr std::string_view name = "FAL_KEY=";
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string trimmed = trim(line);
    if (!trimmed.starts_with(name)) continue;
    return strip_quotes(strip_quotes(trim(trimmed.substr(name.size())), '"'), '\'');
  }
  return {};
}

std::string read_fal_key(const std::filesystem::path& dir) {
  return first_key([] { return from_environment("FAL_KEY"); },
                   [] { return from_store(KeyEntry::fal); },
                   [&] { return fal_key_from_env_file(legacy_text(dir / ".env")); });
}

std::string read_claude_key(const std::filesystem::path& dir) {
  return first_key([] { return from_environment("ANTHROPIC_API_KEY"); },
                   [] { return from_store(KeyEntry::claude); },
                   [&] { return trim(legacy_text(dir / "claude.key")); });
}

}  // namespace tw
