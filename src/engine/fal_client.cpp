#include "engine/fal_client.h"

#include <array>
#include <cstdlib>

#include "engine/base64.h"
#include "engine/http_client.h"
#include "engine/keys.h"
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

}  // namespace

Result<Json> fal_post(const std::filesystem::path& dir, std::string_view model_path,
                      const Json& request, std::chrono::milliseconds timeout) {
  const std::string key = read_fal_key(dir);
  if (key.empty()) {
    return Err{"Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé."};
  }
  const HttpResponse response = http_post_json(fal_base() + std::string(model_path),
                                               {{"Authorization", "Key " + key}}, write_json(request), timeout);
  return service_reply(response, {"fal.ai", fal_status_text, kTooLarge}, key);
}

std::optional<std::string> find_url(const Json& value) {
  if (value.is_array()) {
    for (const Json& element : value) {
      if (auto url = find_url(element)) return url;
    }
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  if (auto it = value.find("url"); it != value.end() && it->is_string()) {
    return it->get<std::string>();
  }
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
  const std::string_view rest = url.substr(5);
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return Err{"Adresse data: invalide"};
  const std::string_view header = rest.substr(0, comma);
  const std::string_view payload = rest.substr(comma + 1);
  if (header.find(";base64") == std::string_view::npos) return std::string(payload);
  return base64_decode(trim(payload));
}

Status fetch_to(std::string_view url, const std::function<bool(std::string_view)>& sink) {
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
  HttpResponse r = http_send(request);
  using Outcome = HttpResponse::Outcome;
  switch (r.outcome) {
    case Outcome::ok:
      return {};
    case Outcome::too_large:
      return Err{kTooLarge};
    case Outcome::error_status: {
      std::string text = r.url + ": status code " + std::to_string(r.status);
      if (r.redirects > 0) text += " (redirected from " + std::string(url) + ")";
      return Err{text};
    }
    case Outcome::transport_error:
    case Outcome::body_error:
      break;
  }
  return Err{r.error};
}

Result<std::string> fetch_bytes(std::string_view url) {
  std::string bytes;
  auto fetched = fetch_to(url, [&](std::string_view chunk) {
    bytes.append(chunk);
    return true;
  });
  if (!fetched) return fetched.err();
  return bytes;
}

std::string_view image_mime(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG")) return "image/png";
  if (bytes.starts_with("RIFF")) return "image/webp";
  return "image/jpeg";
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  std::string out = "data:";
  out.append(mime);
  out += ";base64,";
  out += base64_encode(bytes);
  return out;
}

Result<std::string> url_to_data_url(std::string_view url) {
  auto bytes = fetch_bytes(url);
  if (!bytes) return bytes.err();
  return data_url(image_mime(bytes.value()), bytes.value());
}

Result<std::string> image_from_body(const Json& body) {
  if (body.is_object()) {
    if (auto it = body.find("image"); it != body.end() && it->is_string()) {
      const auto& text = it->get_ref<const std::string&>();
      if (text.starts_with("data:image/")) return text;
    }
  }
  return Err{kMissingImage};
}

}  // namespace tw
