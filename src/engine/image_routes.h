#pragma once
// The picture routes: each makes or changes one picture with a fal.ai model
// and answers with image data URLs.
#include <filesystem>

#include "engine/json.h"
#include "engine/api_reply.h"

namespace tw {

ApiReply route_fal_fill(const AppState& state, const Json& body);  // "/api/fal/fill"
ApiReply route_perso_image(const AppState& state, const Json& body);  // "/api/perso/image"
ApiReply route_perso_detourer(const AppState& state, const Json& body);  // "/api/perso/detourer"
ApiReply route_perso_parties(const AppState& state, const Json& body);  // "/api/perso/parties"
ApiReply route_perso_planche(const AppState& state, const Json& body);  // "/api/perso/planche"

}  // namespace tw
