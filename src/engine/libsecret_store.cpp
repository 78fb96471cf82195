// The keys in the desktop session's Secret Service (GNOME Keyring, KWallet...),
// one item per key, found with
//   secret-tool lookup application com.tarnwick.app key fal
#include <libsecret/secret.h>

#include <string>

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

const char* entry_name(KeyEntry entry) { return entry == KeyEntry::fal ? "fal" : "claude"; }

const char* entry_label(KeyEntry entry) {
  return entry == KeyEntry::fal ? "Tarnwick : clé fal.ai" : "Tarnwick : clé Claude";
}

// Takes the error; its message never holds the secret.
std::string take_message(GError* error) {
  std::string message = error && error->message ? error->message : "erreur inconnue";
  g_clear_error(&error);
  return message;
}

class LibsecretStore : public SecretStore {
 public:
  std::optional<std::string> read(KeyEntry entry) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&kSchema, nullptr, &error, "application",
                                                kBundleId, "key", entry_name(entry), nullptr);
    g_clear_error(&error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
  }

  Status store(KeyEntry entry, std::string_view secret) override {
    const std::string value(secret);
    GError* error = nullptr;
    const bool stored = secret_password_store_sync(
        &kSchema, SECRET_COLLECTION_DEFAULT, entry_label(entry), value.c_str(), nullptr, &error,
        "application", kBundleId, "key", entry_name(entry), nullptr);
    if (stored && !error) return {};
    return Err{"Impossible d'enregistrer la clé dans le trousseau du système : " +
               take_message(error)};
  }

  Status remove(KeyEntry entry) override {
    GError* error = nullptr;
    secret_password_clear_sync(&kSchema, nullptr, &error, "application", kBundleId, "key",
                               entry_name(entry), nullptr);
    if (!error) return {};
    return Err{"Impossible de retirer la clé du trousseau du système : " + take_message(error)};
  }
};

}  // namespace

std::shared_ptr<SecretStore> make_libsecret_store() { return std::make_shared<LibsecretStore>(); }

}  // namespace tw
