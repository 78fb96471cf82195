/*
 * Speaks to fal.ai and fetches the files it names. post_text looks up the key, glues FAL_BASE to
 * the model path, and posts a body written by a callback, so fal_post and fal_post_with differ
 * only in how the Json is serialised. fetch_to downloads a URL, or decodes a data URL, into a
 * sink. fetch_bytes collects those bytes while charging the route's memory, and url_to_data_url
 * checks they are a picture and re-encodes them. Failures are French sentences.
 */
#include "engine/fal_client.h"

#include <array>
#include <cstdlib>

#include "engine/anthropic_base.h"
#include "engine/base64.h"
#include "engine/http_client.h"
#include "engine/keys.h"
#include "engine/media_kind.h"
#include "engine/route_memory.h"
#include "engine/service_reply.h"
#include "engine/text.h"

namespace tw {
namespace {

std::string fal_base() {
  return env_text("FAL_BASE").value_or(kDefaultFalBase);
}

constexpr const char* kTooLarge = "Fichier trop volumineux : le téléchargement dépasse 300 Mo.";

std::string fal_status_text(long status) {
  if (status == 401 || status == 403) return "fal.ai refuse la clé (vérifie-la, ou ton crédit sur fal.ai). ";
  return "fal.ai a répondu " + std::to_string(status) + " : ";
}

// The services' own hosts, which may name files on themselves wherever they are
// (the tests' fakes are on loopback).
std::vector<std::string> service_bases() { return {fal_base(), anthropic_base()}; }

// Names the download that failed and what to do; the URLs are the service's, so
// the key is hidden in them.
std::string download_failure(const HttpResponse& r, std::string_view first) {
  using Outcome = HttpResponse::Outcome;
  // An error status names the last URL reached and, after a redirect, the one first asked for; a
  // refusal already carries its own sentence.
  switch (r.outcome) {
    case Outcome::error_status: {
      std::string text = "Téléchargement du fichier impossible : " + lossy_utf8(r.url) + " a répondu " +
                         std::to_string(r.status);
      if (r.redirects > 0) text += " (redirigé depuis " + lossy_utf8(first) + ")";
      return text + ". Relance la génération.";
    }
    case Outcome::body_error:
      return "Téléchargement du fichier interrompu : " + r.error;
    case Outcome::refused:
      return r.error;
    default:
      return "Téléchargement du fichier impossible : " + r.error;
  }
}

// A base set by hand takes the model path glued to it; without its final "/" that
// path lands on the host or the port, and what failed is the setting, not fal.ai.
std::string unusable_base(const std::string& base, const std::string& url) {
  const std::string value = lossy_utf8(first_chars(base, 200));
  return "Réglage FAL_BASE inutilisable : « " + value + " » ne finit pas par « / », et le chemin du modèle s'y colle (" +
         lossy_utf8(first_chars(url, 400)) + "). Ajoute le « / » final à FAL_BASE, puis relance Tarnwick.";
}

Result<Json> post_text(const std::filesystem::path& dir, std::string_view model_path,
                       const std::function<std::string()>& write, std::chrono::milliseconds timeout) {
  const KeyLookup found = look_up_fal_key(dir);
  // A keyring failure is reported instead of the plain missing-key message, since it says why no
  // key was found.
  if (found.key.empty()) {
    if (!found.keyring_error.empty()) return Err{found.keyring_error};
    return Err{"Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé."};
  }
  const std::string& key = found.key;
  const std::string base = fal_base();
  const std::string url = base + std::string(model_path);
  // write() is called only here, once the key is known, so no body is built when the key is
  // missing.
  const HttpResponse response = http_post_json(url, {{"Authorization", "Key " + key}}, write(), timeout);
  if (response.outcome == HttpResponse::Outcome::transport_error && !base.ends_with('/'))
    return Err{unusable_base(base, url)};
  return service_reply(response, {"fal.ai", fal_status_text, kTooLarge}, key);
}

}  // namespace

Result<Json> fal_post(const std::filesystem::path& dir, std::string_view model_path,
                      const Json& request, std::chrono::milliseconds timeout) {
  return post_text(dir, model_path, [&] { return write_json(request); }, timeout);
}

Result<Json> fal_post_with(const std::filesystem::path& dir, std::string_view model_path, const Json& request,
                           const std::vector<std::pair<std::string_view, std::string_view>>& texts) {
  return post_text(dir, model_path, [&] { return write_json_with(request, texts); }, std::chrono::seconds(600));
}

std::optional<std::string> find_url(const Json& value) {
  if (value.is_array()) {
    for (const Json& element : value) {
      // Array elements are searched in order, and the first URL found anywhere inside one of them
      // wins.
      if (auto url = find_url(element)) return url;
    }
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  if (auto it = value.find("url"); it != value.end() && it->is_string()) {
    return it->get<std::string>();
  }
  // When the object has no string url of its own, these result members are searched before all
  // other members, so a URL under them is preferred.
  static constexpr std::array<std::string_view, 6> kFirst = {"audio", "audio_file", "file",
                                                             "images", "image", "output"};
  for (std::string_view key : kFirst) {
    if (auto it = value.find(key); it != value.end()) {
      if (auto url = find_url(*it)) return url;
    }
  }
  for (const auto& [key, member] : value.items()) {
    if (auto url = find_url(member)) return url;
  }
  return std::nullopt;
}

Result<std::string> decode_data_url(std::string_view url) {
  // Expects a URL starting with "data:": those five characters are skipped without being looked
  // at, and everything up to the first comma is the header.
  const std::string_view rest = url.substr(5);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return Err{"Adresse data: invalide"};
  const std::string_view header = rest.substr(0, comma);
  const std::string_view payload = rest.substr(comma + 1);
  // Without ";base64" in the header, the payload is returned as written: "data:text/plain,hi"
  // gives "hi". With it, the payload is trimmed before decoding.
  if (header.find(";base64") == std::string_view::npos) return std::string(payload);
  return base64_decode(trimmed(payload));
}

Status fetch_to(const std::filesystem::path& dir, std::string_view url,
                const std::function<bool(std::string_view)>& sink) {
  if (url.starts_with("data:")) {
    auto bytes = decode_data_url(url);
    if (!bytes) return bytes.err();
    sink(bytes.value());
    return {};
  }
  HttpRequest request;
  request.url = std::string(url);
  request.timeout = std::chrono::seconds(300);
  request.body_cap = kMaxFileBytes;
  request.body_sink = sink;
  // Downloads go only to public addresses over https, except to the service hosts themselves,
  // which tests may run on loopback.
  request.public_only = true;
  request.trusted_bases = service_bases();
  const HttpResponse r = http_send(std::move(request));
  if (r.outcome == HttpResponse::Outcome::ok) return {};
  if (r.outcome == HttpResponse::Outcome::too_large) return Err{kTooLarge};
  // The key is read again only here, to strip it from the failure sentence.
  return Err{without_key(download_failure(r, url), read_fal_key(dir))};
}

Result<std::string> fetch_bytes(const std::filesystem::path& dir, std::string_view url) {
  if (url.starts_with("data:")) {
    auto bytes = decode_data_url(url);
    if (bytes && !hold_route_bytes(bytes.value().size())) return Err{kMemoryFull};
    return bytes;
  }
  std::string bytes;
  bool full = false;
  auto fetched = fetch_to(dir, url, [&](std::string_view chunk) {
    // Each chunk is charged to the route's memory before it is kept; returning false stops the
    // download.
    full = !hold_route_bytes(chunk.size());
    if (!full) bytes.append(chunk);
    return !full;
  });
  // full is checked before the download's status, so a download stopped by the sink reports the
  // memory sentence.
  if (full) return Err{kMemoryFull};
  if (!fetched) return fetched.err();
  return bytes;
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  std::string out = "data:";
  out.append(mime);
  out += ";base64,";
  out += base64_encode(bytes);
  return out;
}

Result<std::string> url_to_data_url(const std::filesystem::path& dir, std::string_view url) {
  auto bytes = fetch_bytes(dir, url);
  if (!bytes) return bytes.err();
  const auto mime = picture_mime(bytes.value());
  if (!mime) return Err{kNotAPicture};
  // The base64 text is charged too: n bytes give (n + 2) / 3 * 4 characters, so 10 bytes hold 16.
  if (!hold_route_bytes((bytes.value().size() + 2) / 3 * 4)) return Err{kMemoryFull};
  return data_url(*mime, bytes.value());
}

Result<std::string_view> image_from_body(const Json& body) {
  if (body.is_object()) {
    if (auto it = body.find("image"); it != body.end() && it->is_string()) {
      const auto& text = it->get_ref<const std::string&>();
      // The view points into body, which must outlive it.
      if (text.starts_with("data:image/")) return std::string_view(text);
    }
  }
  return Err{kMissingImage};
}

}  // namespace tw
