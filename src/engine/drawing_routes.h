#pragma once
// "/api/perso/dessins": one to four drawings from a description, optionally
// laid out after a reference image.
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
