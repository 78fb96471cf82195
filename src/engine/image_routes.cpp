#include "engine/image_routes.h"

#include "engine/body.h"
#include "engine/fal_client.h"
#include "engine/text.h"

namespace tw {
namespace {

constexpr const char* kNoImage = "fal.ai n'a pas renvoyé d'image.";
constexpr const char* kDescribe = "Décris ton personnage.";
constexpr std::size_t kMaxMasks = 4;
constexpr std::size_t kMaxPartPromptBytes = 60;

bool starts_with_png(const std::string& bytes) {
  return bytes.size() >= 4 && bytes.compare(0, 4, "\x89PNG") == 0;
}

// The masks of a segmentation reply: the first four elements are looked at,
// those without a URL are skipped, a failed download fails the whole reply.
Result<Json> masks_of(const Json& reply) {
  Json masks = Json::array();
  if (!reply.is_object() || !reply.contains("masks") || !reply["masks"].is_array()) return masks;
  const Json& list = reply["masks"];
  for (std::size_t i = 0; i < list.size() && i < kMaxMasks; ++i) {
    auto url = find_url(list[i]);
    if (!url) continue;
    auto image = url_to_data_url(*url);
    if (!image.ok()) return image.err();
    masks.push_back(image.value());
  }
  return masks;
}

// The picture a reply names, as a data URL; `missing` when it names none.
Result<std::string> picture_at(const std::optional<std::string>& url, const char* missing) {
  if (!url) return Err{missing};
  return url_to_data_url(*url);
}

}  // namespace

ApiReply route_fal_fill(const AppState& state, const Json& body) {
  std::string image = body_text(body, "image");
  std::string mask = body_text(body, "mask");
  std::string prompt = trim(body_text(body, "prompt"));
  if (image.empty() || mask.empty() || prompt.empty()) return Err{"Image, masque et consigne nécessaires."};
  Json request = {{"image_url", image},
                  {"mask_url", mask},
                  {"output_format", "png"},
                  {"prompt", prompt},
                  {"safety_tolerance", "2"}};
  auto reply = fal_post(state.dir, "fal-ai/flux-pro/v1/fill", request);
  if (!reply.ok()) return reply.err();
  auto url = find_url(reply.value());
  if (!url) return Err{kNoImage};
  auto bytes = fetch_bytes(*url);
  if (!bytes.ok()) return bytes.err();
  // The fill model answers PNG or JPEG; anything that is not PNG is labelled JPEG.
  const char* mime = starts_with_png(bytes.value()) ? "image/png" : "image/jpeg";
  return Json{{"image", data_url(mime, bytes.value())}};
}

ApiReply route_perso_image(const AppState& state, const Json& body) {
  std::string prompt = trim(body_text(body, "prompt"));
  if (prompt.empty()) return Err{kDescribe};
  Json request = {{"enable_safety_checker", true},
                  {"image_size", {{"height", 1024}, {"width", 768}}},
                  {"num_images", 1},
                  {"output_format", "png"},
                  {"prompt", prompt}};
  if (auto seed = body_integer(body, "seed")) request["seed"] = *seed;
  auto reply = fal_post(state.dir, "fal-ai/flux/schnell", request);
  if (!reply.ok()) return reply.err();
  auto image = picture_at(find_url(reply.value()), kNoImage);
  if (!image.ok()) return image.err();
  const Json& r = reply.value();
  Json seed = r.is_object() && r.contains("seed") ? r["seed"] : Json();
  return Json{{"image", image.value()}, {"seed", seed}};
}

ApiReply route_perso_detourer(const AppState& state, const Json& body) {
  auto input = image_from_body(body);
  if (!input.ok()) return input.err();
  Json request = {{"image_url", input.value()},
                  {"model", "General Use (Heavy)"},
                  {"operating_resolution", "1024x1024"},
                  {"output_format", "png"},
                  {"refine_foreground", true}};
  auto reply = fal_post(state.dir, "fal-ai/birefnet/v2", request);
  if (!reply.ok()) return reply.err();
  const Json& r = reply.value();
  std::optional<std::string> url;
  if (r.is_object() && r.contains("image")) url = find_url(r["image"]);
  if (!url) url = find_url(r);
  auto image = picture_at(url, "fal.ai n'a pas renvoyé d'image détourée.");
  if (!image.ok()) return image.err();
  return Json{{"image", image.value()}};
}

ApiReply route_perso_parties(const AppState& state, const Json& body) {
  auto input = image_from_body(body);
  if (!input.ok()) return input.err();
  std::string prompt = trim(body_text(body, "prompt"));
  if (prompt.empty() || prompt.size() > kMaxPartPromptBytes) return Err{"Partie à découper manquante."};
  Json request = {{"apply_mask", false},
                  {"image_url", input.value()},
                  {"max_masks", 4},
                  {"output_format", "png"},
                  {"prompt", prompt},
                  {"return_multiple_masks", true}};
  auto reply = fal_post(state.dir, "fal-ai/sam-3/image", request);
  if (!reply.ok()) return reply.err();
  auto masks = masks_of(reply.value());
  if (!masks.ok()) return masks.err();
  return Json{{"masks", masks.value()}};
}

ApiReply route_perso_planche(const AppState& state, const Json& body) {
  auto input = image_from_body(body);
  if (!input.ok()) return input.err();
  std::string prompt = trim(body_text(body, "prompt"));
  if (prompt.empty()) return Err{kDescribe};
  Json request = {{"aspect_ratio", "4:5"},
                  {"image_urls", Json::array({input.value()})},
                  {"num_images", 1},
                  {"output_format", "png"},
                  {"prompt", prompt},
                  {"resolution", "2K"}};
  std::string mask = body_text(body, "mask");
  if (mask.starts_with("data:image/")) request["mask_url"] = mask;
  auto reply = fal_post(state.dir, "google/nano-banana-3/edit", request);
  if (!reply.ok()) return reply.err();
  auto image = picture_at(find_url(reply.value()), "fal.ai n'a pas renvoyé de planche.");
  if (!image.ok()) return image.err();
  return Json{{"image", image.value()}};
}

}  // namespace tw
