/*
 * Route handlers that turn a request body into a fal.ai model call and return the resulting
 * pictures as data URLs. Each handler checks its fields and returns a French Err when one is
 * missing. It then builds the model's JSON request and posts it. Where an uploaded picture is
 * sent, the request holds an empty string under each key for which fal_post_with is also handed
 * the picture's value. Every picture URL in a reply is downloaded through url_to_data_url, and any
 * failure stops the handler with that error.
 */
#include "engine/image_routes.h"

#include "engine/body.h"
#include "engine/fal_client.h"
#include "engine/text.h"

namespace tw {
namespace {

constexpr const char* kNoImage = "fal.ai n'a pas renvoyé d'image.";
constexpr const char* kDescribe = "Décris ton personnage.";
// Matches the max_masks that route_perso_parties asks the model for.
constexpr std::size_t kMaxMasks = 4;
// size() counts bytes, so a prompt with accented letters reaches this limit in fewer characters.
constexpr std::size_t kMaxPartPromptBytes = 60;

// The masks of a segmentation reply: the first four elements are looked at,
// those without a URL are skipped, a failed download fails the whole reply.
Result<Json> masks_of(const std::filesystem::path& dir, const Json& reply) {
  Json masks = Json::array();
  // A reply without a "masks" array yields an empty list, not an error, so the route answers
  // {"masks": []}.
  if (!reply.is_object() || !reply.contains("masks") || !reply["masks"].is_array()) return masks;
  const Json& list = reply["masks"];
  // Only the first four elements are examined. With six elements and the second lacking a URL,
  // three masks come back and the fifth is never looked at.
  for (std::size_t i = 0; i < list.size() && i < kMaxMasks; ++i) {
    auto url = find_url(list[i]);
    if (!url) continue;
    auto image = url_to_data_url(dir, *url);
    // A single failed download discards the masks already fetched.
    if (!image.ok()) return image.err();
    masks.push_back(std::move(image).value());
  }
  return masks;
}

// The picture a reply names, as a data URL; `missing` when it names none.
Result<std::string> picture_at(const std::filesystem::path& dir, const std::optional<std::string>& url,
                               const char* missing) {
  // Having no URL becomes an error carrying the route's own text.
  if (!url) return Err{missing};
  return url_to_data_url(dir, *url);
}

}  // namespace

ApiReply route_fal_fill(const AppState& state, const Json& body) {
  const std::string_view image = body_text_view(body, "image");
  const std::string_view mask = body_text_view(body, "mask");
  std::string prompt = trim(body_text(body, "prompt"));
  // Only the prompt is trimmed, so a prompt made only of spaces is refused, while image and mask
  // are checked as given.
  if (image.empty() || mask.empty() || prompt.empty()) return Err{"Image, masque et consigne nécessaires."};
  Json request = {{"image_url", ""},
                  {"mask_url", ""},
                  {"output_format", "png"},
                  {"prompt", prompt},
                  {"safety_tolerance", "2"}};
  auto reply = fal_post_with(state.dir, "fal-ai/flux-pro/v1/fill", request, {{"image_url", image}, {"mask_url", mask}});
  if (!reply.ok()) return reply.err();
  auto image_out = picture_at(state.dir, find_url(reply.value()), kNoImage);
  if (!image_out.ok()) return image_out.err();
  return Json{{"image", std::move(image_out).value()}};
}

ApiReply route_perso_image(const AppState& state, const Json& body) {
  std::string prompt = trim(body_text(body, "prompt"));
  if (prompt.empty()) return Err{kDescribe};
  Json request = {{"enable_safety_checker", true},
                  {"image_size", {{"height", 1024}, {"width", 768}}},
                  {"num_images", 1},
                  {"output_format", "png"},
                  {"prompt", prompt}};
  // A seed is sent only when the body holds an integer one; the seed returned at 556 lets the
  // caller ask for the same picture again.
  if (auto seed = body_integer(body, "seed")) request["seed"] = *seed;
  auto reply = fal_post(state.dir, "fal-ai/flux/schnell", request);
  if (!reply.ok()) return reply.err();
  auto image = picture_at(state.dir, find_url(reply.value()), kNoImage);
  if (!image.ok()) return image.err();
  const Json& r = reply.value();
  // When the reply names no seed, JSON null is returned under "seed".
  Json seed = r.is_object() && r.contains("seed") ? r["seed"] : Json();
  return Json{{"image", image.value()}, {"seed", seed}};
}

ApiReply route_perso_detourer(const AppState& state, const Json& body) {
  auto input = image_from_body(body);
  if (!input.ok()) return input.err();
  Json request = {{"image_url", ""},
                  {"model", "General Use (Heavy)"},
                  {"operating_resolution", "1024x1024"},
                  {"output_format", "png"},
                  {"refine_foreground", true}};
  auto reply = fal_post_with(state.dir, "fal-ai/birefnet/v2", request, {{"image_url", input.value()}});
  if (!reply.ok()) return reply.err();
  const Json& r = reply.value();
  std::optional<std::string> url;
  // The URL under "image" is preferred; any URL in the whole reply is used only when "image" has
  // none.
  if (r.is_object() && r.contains("image")) url = find_url(r["image"]);
  if (!url) url = find_url(r);
  auto image = picture_at(state.dir, url, "fal.ai n'a pas renvoyé d'image détourée.");
  if (!image.ok()) return image.err();
  return Json{{"image", image.value()}};
}

ApiReply route_perso_parties(const AppState& state, const Json& body) {
  auto input = image_from_body(body);
  if (!input.ok()) return input.err();
  std::string prompt = trim(body_text(body, "prompt"));
  // An empty prompt and a prompt of 61 bytes or more get the same message.
  if (prompt.empty() || prompt.size() > kMaxPartPromptBytes) return Err{"Partie à découper manquante."};
  Json request = {{"apply_mask", false},
                  {"image_url", ""},
                  {"max_masks", 4},
                  {"output_format", "png"},
                  {"prompt", prompt},
                  {"return_multiple_masks", true}};
  auto reply = fal_post_with(state.dir, "fal-ai/sam-3/image", request, {{"image_url", input.value()}});
  if (!reply.ok()) return reply.err();
  auto masks = masks_of(state.dir, reply.value());
  if (!masks.ok()) return masks.err();
  return Json{{"masks", masks.value()}};
}

ApiReply route_perso_planche(const AppState& state, const Json& body) {
  auto input = image_from_body(body);
  if (!input.ok()) return input.err();
  std::string prompt = trim(body_text(body, "prompt"));
  if (prompt.empty()) return Err{kDescribe};
  Json request = {{"aspect_ratio", "4:5"},
                  {"image_urls", Json::array({""})},
                  {"num_images", 1},
                  {"output_format", "png"},
                  {"prompt", prompt},
                  {"resolution", "2K"}};
  const std::string_view mask = body_text_view(body, "mask");
  // mask_url is added only for a body mask that is an image data URL; otherwise the request has no
  // mask_url key, although the pair below still names it.
  if (mask.starts_with("data:image/")) request["mask_url"] = "";
  auto reply = fal_post_with(state.dir, "google/nano-banana-3/edit", request,
                             {{"image_urls", input.value()}, {"mask_url", mask}});
  if (!reply.ok()) return reply.err();
  auto image = picture_at(state.dir, find_url(reply.value()), "fal.ai n'a pas renvoyé de planche.");
  if (!image.ok()) return image.err();
  return Json{{"image", image.value()}};
}

}  // namespace tw
