#pragma once
// The engine's one entry: a route path and a JSON body in, a JSON reply or an
// error text out.
#include <string>

#include "engine/app_state.h"
#include "engine/json.h"
#include "engine/result.h"

namespace tw {

struct ApiRequest {
  std::string path;
  Json body;
};

using ApiReply = Result<Json>;

// Every route's handler has this shape and lives in the file of its area.
using RouteHandler = ApiReply (*)(const AppState& state, const Json& body);

inline constexpr const char* kUnknownPath = "Adresse inconnue.";

// Picks the route by its exact path. Never throws.
ApiReply route_api(const AppState& state, const ApiRequest& request);

}  // namespace tw
