#pragma once
// What every route shares: the request, the reply and the handler's one shape.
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

// Every route's handler is named route_<path> and lives in the file of its area.
// Each route's header says what the body holds (read leniently, body.h: a missing
// field or one of another JSON type reads as its default), what the route answers
// and how it fails. Every failure is ErrKind::failed (400 over HTTP) with the
// sentence the user reads; "as fal_post" means its failures (fal_client.h): no key,
// the key refused, the service's status, no connection, an unreadable reply.
// Handlers run concurrently, any number at once, each on a thread of its own: what
// they share (the data folder, the sound index) is guarded by the locks of AppState.
using RouteHandler = ApiReply (*)(const AppState& state, const Json& body);

}  // namespace tw
