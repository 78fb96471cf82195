#pragma once
// The engine's one entry: a route path and a JSON body in, a JSON reply or an
// error text out.
#include <string_view>

#include "engine/api_reply.h"

namespace tw {

inline constexpr const char* kUnknownPath = "Adresse inconnue.";

// Picks the route by its exact path; an unknown path fails with the kind
// ErrKind::unknown_path. Never throws.
ApiReply route_api(const AppState& state, const ApiRequest& request);

// Whether a route answers at this exact path.
bool route_exists(std::string_view path);
// Whether the route at this exact path only reads; false for an unknown path.
bool route_reads(std::string_view path);
// Whether the route answers at once: it waits for no lock, no file and no service.
bool route_answers_at_once(std::string_view path);

}  // namespace tw
