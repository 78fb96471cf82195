// The sound library routes under "/api/son/".
#pragma once

#include "engine/app_state.h"
#include "engine/json.h"
#include "engine/result.h"

namespace tw {

Result<Json> route_son_sfx(const AppState& state, const Json& body);
Result<Json> route_son_music(const AppState& state, const Json& body);
Result<Json> route_son_list(const AppState& state, const Json& body);
Result<Json> route_son_rename(const AppState& state, const Json& body);
Result<Json> delete_sound(const AppState& state, const Json& body);
// The listening judge: "/api/son/ecouter".
Result<Json> route_son_ecouter(const AppState& state, const Json& body);

}  // namespace tw
