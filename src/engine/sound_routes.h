// The sound library routes under "/api/son/".
#pragma once

#include "engine/api_reply.h"

namespace tw {

ApiReply route_son_sfx(const AppState& state, const Json& body);
ApiReply route_son_music(const AppState& state, const Json& body);
ApiReply route_son_list(const AppState& state, const Json& body);
ApiReply route_son_rename(const AppState& state, const Json& body);
ApiReply route_son_delete(const AppState& state, const Json& body);
// The listening judge: "/api/son/ecouter".
ApiReply route_son_ecouter(const AppState& state, const Json& body);

}  // namespace tw
