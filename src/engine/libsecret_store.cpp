// The keys in the desktop session's Secret Service (GNOME Keyring, KWallet...),
// one item per key, found with
//   secret-tool lookup application com.tarnwick.app key fal
// Every request is bounded: a Secret Service that takes calls and never answers
// would hold each one for D-Bus's own 25 s.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/data_dir.h"
#include "engine/keys.h"

namespace tw {
namespace {

const SecretSchema kSchema = {
    "com.tarnwick.app.Key",
    SECRET_SCHEMA_NONE,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The same items, found and removed by their two attributes alone: a keyring
// locked since it was loaded from disk cannot match the schema's name, and would
// read as holding no key.
const SecretSchema kLookupSchema = {
    "com.tarnwick.app.Key",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr std::chrono::seconds kKeyringBound{3};

// Why the keyring failed, and what to do, after ", car ".
constexpr const char* kHung =
    "le trousseau du système ne répond pas : redémarre-le (gnome-keyring ou KWallet) ou rouvre ta "
    "session, puis réessaie.";
constexpr const char* kLocked =
    "le trousseau du système est verrouillé : déverrouille-le (dans « Mots de passe et clés », ou "
    "en rouvrant ta session), puis réessaie.";
constexpr const char* kNoBus =
    "il n'y a pas de bus de session D-Bus, donc pas de trousseau du système : lance Tarnwick depuis "
    "ta session de bureau, ou mets la clé dans l'environnement (FAL_KEY, ANTHROPIC_API_KEY).";
constexpr const char* kNoService =
    "aucun trousseau du système ne tourne dans ta session : démarre-le (gnome-keyring ou KWallet), "
    "puis réessaie.";
constexpr const char* kRefused =
    "le trousseau du système a refusé la demande : vérifie qu'il est démarré et déverrouillé, puis "
    "réessaie.";

const char* entry_name(KeyEntry entry) { return entry == KeyEntry::fal ? "fal" : "claude"; }

const char* entry_label(KeyEntry entry) {
  return entry == KeyEntry::fal ? "Tarnwick : clé fal.ai" : "Tarnwick : clé Claude";
}

// Cancels the request once the bound has passed.
class Bound {
 public:
  Bound()
      : cancellable_(g_cancellable_new()), watch_([this](std::stop_token stop) {
          std::mutex mutex;
          std::unique_lock lock(mutex);
          std::condition_variable_any ended;
          ended.wait_for(lock, stop, kKeyringBound, [] { return false; });
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable_);
        }) {}
  ~Bound() {
    watch_.request_stop();
    watch_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::jthread watch_;
};

bool remote_error_is(const GError* error, const char* name) {
  gchar* remote = g_dbus_error_get_remote_error(error);
  const bool same = remote && g_str_equal(remote, name);
  g_free(remote);
  return same;
}

bool no_service(const GError* error) {
  if (error->domain != G_DBUS_ERROR) return false;
  return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         (error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED && error->code <= G_DBUS_ERROR_SPAWN_NO_MEMORY);
}

// The reason for the user; the library's own text is never shown.
const char* reason_of(const GError* error) {
  if (!error) return kRefused;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return kHung;
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
      remote_error_is(error, "org.freedesktop.Secret.Error.IsLocked"))
    return kLocked;
  if (no_service(error)) return kNoService;
  return kRefused;
}

// No keyring in the session at all, as opposed to one that cannot answer.
bool no_keyring(const char* reason) { return reason == kNoBus || reason == kNoService; }

using Request = std::function<bool(SecretService*, GCancellable*, GError**)>;

// One request within the bound; a lost session or service is opened again and
// the request made once more. The reason of a failure, or null.
const char* ask_keyring(const Request& request) {
  for (int attempt = 0;; ++attempt) {
    Bound bound;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, bound.get(), &error);
    if (!bus) {
      const bool hung = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_clear_error(&error);
      return hung ? kHung : kNoBus;
    }
    g_object_unref(bus);
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, bound.get(), &error);
    const bool done = service && request(service, bound.get(), &error);
    if (service) g_object_unref(service);
    if (done) return nullptr;
    // A restarted keyring daemon no longer knows the session (libsecret hands on
    // that answer as a bare D-Bus error), and the service this process keeps may
    // still name the daemon that left.
    const bool again = attempt == 0 && error &&
                       (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR) || no_service(error));
    const char* reason = reason_of(error);
    g_clear_error(&error);
    if (!again) return reason;
    secret_service_disconnect();
  }
}

GHashTable* attributes_of(KeyEntry entry, const SecretSchema& schema = kSchema) {
  return secret_attributes_build(&schema, "application", kBundleId, "key", entry_name(entry), nullptr);
}

// A found item whose secret did not come: the keyring no longer knows the session
// it was to be sent in.
void set_session_lost(GError** error) {
  g_dbus_error_set_dbus_error(error, "org.freedesktop.Secret.Error.NoSession", "session lost", nullptr);
}

bool any_locked(GList* items) {
  for (GList* at = items; at; at = at->next)
    if (secret_item_get_locked(SECRET_ITEM(at->data))) return true;
  return false;
}

class LibsecretStore : public SecretStore {
 public:
  Result<std::optional<std::string>> find(KeyEntry entry) override {
    std::optional<std::string> found;
    const char* failed = ask_keyring([&](SecretService* service, GCancellable* cancel, GError** error) {
      GHashTable* attributes = attributes_of(entry, kLookupSchema);
      // Not unlocked on the way: a locked keyring would ask for its password in a
      // prompt that the bound cuts short; it is said instead. Unlocked items come
      // first.
      GList* items = secret_service_search_sync(service, &kLookupSchema, attributes, SECRET_SEARCH_LOAD_SECRETS,
                                                cancel, error);
      g_hash_table_unref(attributes);
      if (*error) return false;
      bool read = true;
      if (items) read = take_secret(SECRET_ITEM(items->data), found, error);
      g_list_free_full(items, g_object_unref);
      return read;
    });
    if (failed) return Err{failed, no_keyring(failed) ? ErrKind::no_keyring : ErrKind::failed};
    return found;
  }

  Status store(KeyEntry entry, std::string_view secret) override {
    const std::string text(secret);
    const char* failed = ask_keyring([&](SecretService* service, GCancellable* cancel, GError** error) {
      GHashTable* attributes = attributes_of(entry);
      SecretValue* value = secret_value_new(text.c_str(), -1, "text/plain");
      const bool stored = secret_service_store_sync(service, &kSchema, attributes, SECRET_COLLECTION_DEFAULT,
                                                    entry_label(entry), value, cancel, error);
      secret_value_unref(value);
      g_hash_table_unref(attributes);
      return stored && !*error;
    });
    if (!failed) return {};
    return Err{keyring_sentence("La clé n'a pas été enregistrée", failed)};
  }

  Status remove(KeyEntry entry) override {
    const char* failed = ask_keyring([&](SecretService* service, GCancellable* cancel, GError** error) {
      GHashTable* attributes = attributes_of(entry, kLookupSchema);
      // The clearing passes over locked items: one left there would come back once the
      // keyring is unlocked, so a locked item is said, as the store says it.
      GList* items = secret_service_search_sync(service, &kLookupSchema, attributes, SECRET_SEARCH_ALL, cancel, error);
      const bool locked = any_locked(items);
      g_list_free_full(items, g_object_unref);
      if (!*error && !locked) secret_service_clear_sync(service, &kLookupSchema, attributes, cancel, error);
      g_hash_table_unref(attributes);
      if (locked) g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "locked");
      return !*error;
    });
    if (!failed) return {};
    return Err{keyring_sentence("La clé n'a pas été retirée", failed)};
  }

 private:
  static bool take_secret(SecretItem* item, std::optional<std::string>& found, GError** error) {
    if (secret_item_get_locked(item)) {
      g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "locked");
      return false;
    }
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
      set_session_lost(error);
      return false;
    }
    found = std::string(secret_value_get_text(value) ? secret_value_get_text(value) : "");
    secret_value_unref(value);
    return true;
  }
};

}  // namespace

std::shared_ptr<SecretStore> make_libsecret_store() { return std::make_shared<LibsecretStore>(); }

}  // namespace tw
