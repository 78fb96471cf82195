#pragma once
// Calls to fal.ai model endpoints and the downloads of the files they name.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json.h"
#include "engine/result.h"

namespace tw {

inline constexpr const char* kDefaultFalBase = "https://fal.run/";
inline constexpr const char* kMissingImage = "Image manquante.";

// Posts the request to FAL_BASE + model path with the user's key; the model's reply.
Result<Json> fal_post(const std::filesystem::path& dir, std::string_view model_path,
                      const Json& request,
                      std::chrono::milliseconds timeout = std::chrono::seconds(600));

// The first result URL of a reply, depth first.
std::optional<std::string> find_url(const Json& value);

// A data URL decoded here, anything else downloaded: no key, at most 300 MiB,
// only over https from a public address (checked once resolved, and on every
// redirect) unless on the host of FAL_BASE or ANTHROPIC_BASE. Failures are French
// sentences, the user's fal.ai key (read from `dir` then) hidden in them. The bytes
// held count in the route's memory.
Result<std::string> fetch_bytes(const std::filesystem::path& dir, std::string_view url);
// The same, handing the bytes to `sink` as they come instead of holding them;
// a sink that returns false stops the download.
Status fetch_to(const std::filesystem::path& dir, std::string_view url,
                const std::function<bool(std::string_view)>& sink);

// The bytes of a URL as an image data URL; anything but a picture is refused.
Result<std::string> url_to_data_url(const std::filesystem::path& dir, std::string_view url);

// The "image" of a request body, when it is an image data URL: a view into the body.
Result<std::string_view> image_from_body(const Json& body);

// "data:" + MIME type + ";base64," + the bytes.
std::string data_url(std::string_view mime, std::string_view bytes);
// The bytes of a "data:" URL.
Result<std::string> decode_data_url(std::string_view url);

// A request with large texts (input pictures) put in place of their members'
// empty text "" or [""] as it is written, so that they are never copied into it.
Result<Json> fal_post_with(const std::filesystem::path& dir, std::string_view model_path, const Json& request,
                           const std::vector<std::pair<std::string_view, std::string_view>>& texts);

}  // namespace tw
