#pragma once
// The user's two service keys: looked up in the environment, then in the
// system's protected storage, then in the legacy files of the data folder; stored
// only in the protected storage.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace tw {

enum class KeyEntry { fal, claude };

// Per-user protected storage, one entry per key.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // None when there is no entry; when the storage cannot say, a failure whose text
  // is the reason (why, then what to do) that keyring_sentence puts after ", car ".
  // Its kind is ErrKind::no_keyring when the session has no keyring at all (no
  // session bus, no Secret Service): one that is locked, hung or refusing is
  // ErrKind::failed, as it may hold a key it cannot give.
  virtual Result<std::optional<std::string>> find(KeyEntry entry) = 0;
  // None when there is no entry or the storage cannot say.
  std::optional<std::string> read(KeyEntry entry) {
    auto found = find(entry);
    return found.ok() ? std::move(found.value()) : std::nullopt;
  }
  // Replaces the entry's earlier secret. Store and remove fail with a whole sentence.
  virtual Status store(KeyEntry entry, std::string_view secret) = 0;
  // No entry is no error.
  virtual Status remove(KeyEntry entry) = 0;
};

// The Secret Service of the desktop session, through libsecret.
std::shared_ptr<SecretStore> make_libsecret_store();

// For tests: a store that lives in memory; can be made to refuse every change.
class MemorySecretStore : public SecretStore {
 public:
  Result<std::optional<std::string>> find(KeyEntry entry) override;
  Status store(KeyEntry entry, std::string_view secret) override;
  Status remove(KeyEntry entry) override;
  std::atomic<bool> refuse{false};

 private:
  std::mutex mutex_;
  std::optional<std::string> fal_, claude_;
};

// The process-wide store, libsecret unless a test put another in place.
std::shared_ptr<SecretStore> secret_store();
void set_secret_store(std::shared_ptr<SecretStore> store);

inline constexpr std::string_view kClaudeKeyPrefix = "sk-ant-";

// A key lookup: the key, or the empty text and, when the keyring could not say
// whether it holds one, the sentence that tells why and what to do. Where the
// session has no keyring at all, `no_keyring` is set too: no stored key can be
// held back there.
struct KeyLookup {
  std::string key;
  std::string keyring_error;
  bool no_keyring = false;
};
KeyLookup look_up_fal_key(const std::filesystem::path& dir);
KeyLookup look_up_claude_key(const std::filesystem::path& dir);

// The key, or the empty text when there is none. Read anew at every call.
inline std::string read_fal_key(const std::filesystem::path& dir) { return look_up_fal_key(dir).key; }
inline std::string read_claude_key(const std::filesystem::path& dir) { return look_up_claude_key(dir).key; }

// A keyring failure as one sentence: what could not be done ("La clé n'a pas été
// enregistrée"), then the store's reason.
std::string keyring_sentence(std::string_view what, std::string_view reason);

inline std::optional<std::string> fal_key(const std::filesystem::path& dir) {
  std::string key = read_fal_key(dir);
  if (key.empty()) return std::nullopt;
  return key;
}

// Whether each key is at hand, as "/api/status" tells it. The lookups run on a
// thread of their own: the caller waits for a fresh one at most `wait`, else takes
// the last one known (none yet: no key), so a keyring or a key file that blocks
// never holds it up.
struct KeyPresence {
  bool fal = false;
  bool claude = false;
};
KeyPresence key_presence(const std::filesystem::path& dir, std::chrono::milliseconds wait);
// Looks the key up now, on the caller's thread, for the next key_presence: after
// a key is stored or removed, status tells it at once.
void refresh_key_presence(const std::filesystem::path& dir, KeyEntry entry);

// The fal.ai key of a legacy ".env" text: the first line starting "FAL_KEY=" decides.
std::string fal_key_from_env_file(std::string_view text);

// A key holding control characters could break the header it is sent in.
bool usable_key(std::string_view key);

}  // namespace tw
