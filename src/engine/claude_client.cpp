/*
 * ask_claude checks the prompt, picks the model and images from the body, then looks up a Claude
 * key. With a key it posts to the Anthropic Messages endpoint and joins the reply's text blocks.
 * Without one it goes through fal.ai's vision router. Image texts stay views into the request body
 * and are written straight into the outgoing JSON text instead of being copied into a Json value.
 */
#include "engine/claude_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "engine/anthropic_base.h"
#include "engine/body.h"
#include "engine/fal_client.h"
#include "engine/http_client.h"
#include "engine/keys.h"
#include "engine/service_reply.h"
#include "engine/text.h"

namespace tw {
namespace {

constexpr std::string_view kPrefix = "anthropic/";
constexpr std::size_t kMaxModelBytes = 79;
constexpr std::size_t kMaxImages = 6;
constexpr int kMaxTokens = 16000;
constexpr std::chrono::seconds kTimeout{600};

// A data URL's base64 part and its media type; none when it is not base64.
std::optional<std::pair<std::string_view, std::string_view>> base64_image(std::string_view image) {
  // Skips the five bytes of "data:". Every caller's image comes from claude_images, which keeps
  // only texts starting "data:image/".
  std::string_view rest = image.substr(5);
  auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = rest.substr(0, comma);
  if (!header.ends_with(";base64")) return std::nullopt;
  // For example, "data:image/png;base64,AAAA" gives ("image/png", "AAAA").
  return std::pair{header.substr(0, header.size() - 7), rest.substr(comma + 1)};
}

// The request, each image's bytes written in place (never copied into the value).
std::string anthropic_request(const std::string& prompt, const std::string& model,
                              const std::vector<std::string_view>& images) {
  Json content = Json::array();
  std::vector<std::pair<std::string_view, std::string_view>> data;
  for (std::string_view image : images) {
    const auto source = base64_image(image);
    if (!source) continue;
    // An image that is not base64 is skipped entirely. Each block and its data pair are pushed
    // together, so both lists keep the same order.
    content.push_back({{"source", {{"data", ""}, {"media_type", source->first}, {"type", "base64"}}}, {"type", "image"}});
    data.emplace_back("data", source->second);
  }
  // The prompt follows all images as the last content block.
  content.push_back({{"text", prompt}, {"type", "text"}});
  // The model goes out under the provider's id, so "anthropic/a.b" is sent as "a-b".
  const Json request = {{"fallbacks", "default"},
                        {"max_tokens", kMaxTokens},
                        {"messages", Json::array({{{"content", content}, {"role", "user"}}})},
                        {"model", provider_model_id(model)},
                        {"output_config", {{"effort", "high"}}},
                        {"thinking", {{"type", "adaptive"}}}};
  return write_json_with(request, data);
}

std::string claude_status_text(long status) {
  const std::string console = kClaudeConsole;
  switch (status) {
    case 401:
    case 403:
      return "Anthropic refuse la clé Claude (vérifie-la sur " + console + "). ";
    case 402:
      return "Plus de crédit sur ton compte Claude (" + console + " → Billing). ";
    case 429:
      return "Claude est trop sollicité ou ta limite est atteinte : réessaie dans une minute. ";
    default:
      return "Claude a répondu " + std::to_string(status) + " : ";
  }
}

ApiReply read_anthropic_reply(const Json& reply) {
  // A refusal is reported before any text is gathered, even when some text came back with it.
  if (reply.is_object() && reply.contains("stop_reason") && reply["stop_reason"] == "refusal")
    return Err{"Claude a refusé cette demande. Change la description et réessaie."};
  std::string text;
  // Only blocks of type "text" count, joined in order; all other block types are skipped.
  if (reply.is_object() && reply.contains("content") && reply["content"].is_array())
    for (const Json& block : reply["content"])
      if (block.is_object() && block.contains("type") && block["type"] == "text")
        if (auto part = content_block_text(block)) text += *part;
  // Text of only whitespace counts as empty.
  if (trim(text).empty()) return Err{"Réponse vide de Claude."};
  Json usage = reply.contains("usage") ? reply["usage"] : Json();
  return Json{{"text", text}, {"usage", usage}, {"via", "anthropic"}};
}

ApiReply ask_anthropic(const std::string& key, const std::string& prompt, const std::string& model,
                       const std::vector<std::string_view>& images) {
  HttpResponse response = http_post_json(anthropic_base() + "/v1/messages",
                                         {{"x-api-key", key},
                                          {"anthropic-version", "2026-10-21"},
                                          {"anthropic-beta", "server-side-fallback-2026-07-01"}},
                                         anthropic_request(prompt, model, images), kTimeout);
  auto reply = service_reply(response, {"Claude", claude_status_text, "réponse trop volumineuse."}, key);
  if (!reply) return reply.err();
  return read_anthropic_reply(reply.value());
}

ApiReply ask_router(const std::filesystem::path& dir, const std::string& prompt, const std::string& model,
                    const std::vector<std::string_view>& images) {
  // The router receives the model id as chosen, "anthropic/" prefix kept, unlike the direct call.
  Json request = {{"max_tokens", kMaxTokens}, {"model", model}, {"prompt", prompt}, {"reasoning", true}};
  std::vector<std::pair<std::string_view, std::string_view>> urls;
  for (std::string_view image : images) urls.emplace_back("image_urls", image);
  // image_urls holds one empty string per image. The image texts themselves travel in urls, paired
  // under the same name.
  if (!images.empty()) request["image_urls"] = std::vector<std::string>(images.size());
  auto reply = fal_post_with(dir, "openrouter/router/vision", request, urls);
  if (!reply.ok()) return reply.err();
  const Json& r = reply.value();
  // A reply without a string "output" fails, even though the service call itself succeeded.
  if (!r.is_object() || !r.contains("output") || !r["output"].is_string()) return Err{"Réponse vide de l'IA (fal.ai)."};
  Json usage = r.contains("usage") ? r["usage"] : Json();
  return Json{{"text", r["output"]}, {"usage", usage}};
}

}  // namespace

std::optional<std::string> content_block_text(const Json& block) {
  if (!block.is_object() || !block.contains("text") || !block["text"].is_string()) return std::nullopt;
  return block["text"].get<std::string>();
}

std::string claude_model(const Json& body) {
  std::string model = body_text(body, "model");
  // Anything else falls back to the default, for example "gpt-x", an empty string, or an
  // "anthropic/" id of 80 bytes or more.
  if (model.size() >= kPrefix.size() && model.size() <= kMaxModelBytes && model.starts_with(kPrefix)) return model;
  return kDefaultClaudeModel;
}

std::string provider_model_id(std::string model) {
  while (model.starts_with(kPrefix)) model.erase(0, kPrefix.size());
  std::replace(model.begin(), model.end(), '.', '-');
  return model;
}

std::vector<std::string_view> claude_images(const Json& body) {
  std::vector<std::string_view> kept;
  for (const Json& item : body_list(body, "images")) {
    // Only the first six qualifying images are kept. Items that are not "data:image/" strings are
    // skipped and not counted.
    if (kept.size() == kMaxImages) break;
    if (item.is_string() && item.get_ref<const std::string&>().starts_with("data:image/"))
      kept.push_back(item.get_ref<const std::string&>());
  }
  return kept;
}

ApiReply ask_claude(const std::filesystem::path& dir, const Json& body) {
  std::string prompt = body_text(body, "prompt");
  if (trim(prompt).empty()) return Err{"Demande vide."};
  std::string model = claude_model(body);
  const std::vector<std::string_view> images = claude_images(body);
  const KeyLookup claude = look_up_claude_key(dir);
  // A Claude key the keyring holds back is no reason to spend the fal.ai account;
  // where there is no keyring at all, none is held back.
  if (claude.key.empty() && !claude.keyring_error.empty() && !claude.no_keyring) return Err{claude.keyring_error};
  // With no key and no keyring error that blocks it, the request goes through fal.ai.
  if (claude.key.empty()) return ask_router(dir, prompt, model, images);
  return ask_anthropic(claude.key, prompt, model, images);
}

ApiReply route_ia_claude(const AppState& state, const Json& body) { return ask_claude(state.dir, body); }

}  // namespace tw
