#include "engine/keys.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "engine/disk.h"
#include "engine/text.h"

namespace tw {
namespace {

// Never destroyed: a presence lookup may still read the store as the process ends.
struct CurrentStore {
  std::mutex mutex;
  std::shared_ptr<SecretStore> store;
};
CurrentStore& current() {
  static auto* current = new CurrentStore;
  return *current;
}

std::string from_environment(const char* name) {
  auto value = env_text(name);
  return value ? trim(*value) : std::string();
}

// The stored key; a keyring that cannot say leaves its reason in `found`.
std::string from_store(KeyEntry entry, KeyLookup& found) {
  auto secret = secret_store()->find(entry);
  if (!secret.ok()) {
    found.keyring_error = keyring_sentence(entry == KeyEntry::fal ? "La clé fal.ai n'a pas pu être lue"
                                                                  : "La clé Claude n'a pas pu être lue",
                                           secret.error());
    found.no_keyring = secret.kind() == ErrKind::no_keyring;
    return {};
  }
  return secret.value() ? trim(*secret.value()) : std::string();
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

// The environment, then the keyring, then the legacy file.
template <class Legacy>
KeyLookup look_up(KeyEntry entry, const char* variable, Legacy&& legacy) {
  KeyLookup found;
  found.key = first_key([&] { return from_environment(variable); },
                        [&] { return from_store(entry, found); }, legacy);
  return found;
}

std::string strip_quotes(std::string s, char quote) {
  const auto begin = s.find_first_not_of(quote);
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(quote) - begin + 1);
}

bool key_at_hand(const std::filesystem::path& dir, KeyEntry entry) {
  return !(entry == KeyEntry::fal ? read_fal_key(dir) : read_claude_key(dir)).empty();
}

// Whether one key is at hand in one data folder. Every request takes a ticket;
// one lookup at a time answers every ticket taken before it started.
class PresenceWatch : public std::enable_shared_from_this<PresenceWatch> {
 public:
  PresenceWatch(std::filesystem::path dir, KeyEntry entry) : dir_(std::move(dir)), entry_(entry) {}

  // Asks for a lookup; the ticket to wait for.
  std::uint64_t ask() {
    std::lock_guard lock(mutex_);
    if (!looking_) {
      looking_ = true;
      lookup_started_ = std::chrono::steady_clock::now();
      std::thread([self = shared_from_this()] { self->look_up_while_asked(); }).detach();
    }
    return ++asked_;
  }

  // A lookup that has outlasted a whole wait is stuck: nobody waits for it again.
  bool wait(std::uint64_t ticket, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    answered_.wait_until(lock, lookup_started_ + wait, [&] { return done_ >= ticket; });
    return last_;
  }

  void refresh_now() {
    std::uint64_t ticket;
    {
      std::lock_guard lock(mutex_);
      ticket = ++asked_;
    }
    publish(ticket, key_at_hand(dir_, entry_));
  }

 private:
  // The thread's loop: it ends once no request is left unanswered, and a lookup
  // that blocks holds up only this thread.
  void look_up_while_asked() {
    std::unique_lock lock(mutex_);
    while (done_ < asked_) {
      const auto ticket = asked_;
      lookup_started_ = std::chrono::steady_clock::now();
      lock.unlock();
      publish(ticket, key_at_hand(dir_, entry_));
      lock.lock();
    }
    looking_ = false;
  }

  // A lookup that started before a newer one finished is not kept.
  void publish(std::uint64_t ticket, bool present) {
    std::lock_guard lock(mutex_);
    if (ticket <= done_) return;
    done_ = ticket;
    last_ = present;
    answered_.notify_all();
  }

  const std::filesystem::path dir_;
  const KeyEntry entry_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::uint64_t asked_ = 0, done_ = 0;
  bool looking_ = false;
  std::chrono::steady_clock::time_point lookup_started_;
  bool last_ = false;
};

// Never destroyed: a lookup thread may outlive the process's statics.
std::shared_ptr<PresenceWatch> presence_watch(const std::filesystem::path& dir, KeyEntry entry) {
  static auto* mutex = new std::mutex;
  static auto* watches = new std::map<std::pair<std::filesystem::path, KeyEntry>, std::shared_ptr<PresenceWatch>>;
  std::lock_guard lock(*mutex);
  auto& watch = (*watches)[{dir, entry}];
  if (!watch) watch = std::make_shared<PresenceWatch>(dir, entry);
  return watch;
}

}  // namespace

KeyPresence key_presence(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
  auto fal = presence_watch(dir, KeyEntry::fal);
  auto claude = presence_watch(dir, KeyEntry::claude);
  const auto fal_ticket = fal->ask();
  const auto claude_ticket = claude->ask();
  return {fal->wait(fal_ticket, wait), claude->wait(claude_ticket, wait)};
}

void refresh_key_presence(const std::filesystem::path& dir, KeyEntry entry) {
  presence_watch(dir, entry)->refresh_now();
}

std::string keyring_sentence(std::string_view what, std::string_view reason) {
  return std::string(what) + ", car " + std::string(reason);
}

Result<std::optional<std::string>> MemorySecretStore::find(KeyEntry entry) {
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
  std::lock_guard lock(current().mutex);
  if (!current().store) current().store = make_libsecret_store();
  return current().store;
}

void set_secret_store(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(current().mutex);
  current().store = std::move(store);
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

KeyLookup look_up_fal_key(const std::filesystem::path& dir) {
  return look_up(KeyEntry::fal, "FAL_KEY", [&] { return fal_key_from_env_file(legacy_text(dir / ".env")); });
}

KeyLookup look_up_claude_key(const std::filesystem::path& dir) {
  return look_up(KeyEntry::claude, "ANTHROPIC_API_KEY", [&] { return trim(legacy_text(dir / "claude.key")); });
}

}  // namespace tw
