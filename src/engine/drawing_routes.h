#pragma once
// "/api/perso/dessins": one to four drawings from a description, optionally
// laid out after a reference image.
// Body: "prompt" (trimmed, required: "Décris ton personnage."), "n" and "aspect"
// (below), "image" (the reference, used only as an image data URL). Answers
// {"images": the drawings as data URLs, "cost": the reply's usage.cost or null}.
// Fails as fal_post, with "fal.ai n'a pas renvoyé d'image." when the reply holds no
// image URL, or with the first failed download's sentence (every drawing of the
// request is then dropped).
#include <filesystem>

#include "engine/json.h"
#include "engine/api_reply.h"

namespace tw {

ApiReply generate_drawings(const std::filesystem::path& dir, const Json& body);
ApiReply route_perso_dessins(const AppState& state, const Json& body);

// The number of drawings asked for: 1..4, 4 when the field is no integer.
std::int64_t drawing_count(const Json& body);
// "1:1" and "4:3" are passed on, anything else becomes "3:4".
std::string drawing_aspect(const Json& body);

}  // namespace tw
