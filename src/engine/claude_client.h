#pragma once
// "/api/ia/claude": one prompt with up to six images to a Claude model, either
// directly through the Anthropic Messages API (with a Claude key) or through
// fal.ai's language-model router (without one).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api_reply.h"
#include "engine/json.h"

namespace tw {

// Settings. ANTHROPIC_BASE replaces the API base (anthropic_base.h).
inline constexpr const char* kClaudeConsole = "console.anthropic.com";
inline constexpr const char* kDefaultClaudeModel = "anthropic/claude-sonnet-5.5";

// Body: "prompt" (required: "Demande vide." when blank), "model" (claude_model),
// "images" (claude_images). Answers {"text", "usage": the service's or null}, and
// "via": "anthropic" when the Claude key was used. Through Anthropic it fails with
// the status sentences (key refused, no credit, too many requests, "Claude a répondu
// <status> : …"), no connection or an unreadable reply, "Claude a refusé cette
// demande. …" or "Réponse vide de Claude."; through fal.ai as fal_post, or with
// "Réponse vide de l'IA (fal.ai)." when the reply holds no "output" text.
ApiReply ask_claude(const std::filesystem::path& dir, const Json& body);
ApiReply route_ia_claude(const AppState& state, const Json& body);

// The text of one content block of a Messages API reply, when it has one.
std::optional<std::string> content_block_text(const Json& block);

// The model asked for, kept only when it is an "anthropic/" id under 80 bytes.
std::string claude_model(const Json& body);
// The provider's id for a model: "anthropic/" prefixes dropped, "." -> "-".
std::string provider_model_id(std::string model);
// Up to six "data:image/" texts of the body's "images", in order, as views into it.
std::vector<std::string_view> claude_images(const Json& body);

}  // namespace tw
