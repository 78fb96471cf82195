/*
 * Turns a drawing request into one fal.ai call, choosing the edit model when a reference image
 * comes along. It then downloads every image URL of the reply into a data URL, one after another.
 * The count and aspect helpers clamp the body's fields before they reach the request.
 */
#include "engine/drawing_routes.h"

#include <algorithm>

#include "engine/body.h"
#include "engine/fal_client.h"
#include "engine/text.h"

namespace tw {
namespace {

constexpr const char* kNoImage = "fal.ai n'a pas renvoyé d'image.";

// The reply's usage.cost exactly as fal.ai gave it, or null when there is no usage object or no
// cost in it.
Json cost_of(const Json& reply) {
  if (!reply.contains("usage")) return nullptr;
  const Json& usage = reply["usage"];
  if (!usage.is_object() || !usage.contains("cost")) return nullptr;
  return usage["cost"];
}

}  // namespace

std::int64_t drawing_count(const Json& body) {
  auto n = body_integer(body, "n");
  // Example: n = 7 gives 4, n = 0 gives 1, and a missing or non-integer n gives 4.
  return n ? std::clamp<std::int64_t>(*n, 1, 4) : 4;
}

std::string drawing_aspect(const Json& body) {
  std::string aspect = body_text(body, "aspect");
  return aspect == "1:1" || aspect == "4:3" ? aspect : "3:4";
}

ApiReply generate_drawings(const std::filesystem::path& dir, const Json& body) {
  std::string prompt = trim(body_text(body, "prompt"));
  if (prompt.empty()) return Err{"Décris ton personnage."};
  Json request = {{"aspect_ratio", drawing_aspect(body)},
                  {"background", "transparent"},
                  {"num_images", drawing_count(body)},
                  {"output_format", "png"},
                  {"prompt", prompt},
                  {"resolution", "2K"}};
  const std::string_view reference = body_text_view(body, "image");
  const bool with_reference = reference.starts_with("data:image/");
  // The reference is left out of the Json itself: fal_post_with fills this empty placeholder with
  // its text while the body is written, so a large picture is not copied into the request.
  if (with_reference) request["image_urls"] = Json::array({""});
  auto reply = fal_post_with(dir, with_reference ? "google/nano-banana-3/edit" : "google/nano-banana-3", request,
                             {{"image_urls", reference}});
  if (!reply.ok()) return reply.err();
  const Json& r = reply.value();
  if (!r.is_object() || !r.contains("images") || !r["images"].is_array()) return Err{kNoImage};
  Json images = Json::array();
  // One download at a time; the first failure drops every drawing of the request.
  for (const Json& item : r["images"]) {
    // An entry without a string url is skipped; if every entry is skipped, the request fails with
    // kNoImage below.
    if (!item.is_object() || !item.contains("url") || !item["url"].is_string()) continue;
    auto image = url_to_data_url(dir, item["url"].get<std::string>());
    if (!image.ok()) return image.err();
    images.push_back(std::move(image).value());
  }
  if (images.empty()) return Err{kNoImage};
  return Json{{"cost", cost_of(r)}, {"images", images}};
}

ApiReply route_perso_dessins(const AppState& state, const Json& body) {
  return generate_drawings(state.dir, body);
}

}  // namespace tw
