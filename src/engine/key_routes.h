#pragma once
// "/api/status", "/api/key" and "/api/claude/key".
#include "engine/api_reply.h"

namespace tw {

inline constexpr const char* kEngineVersion = "5.0";
inline constexpr const char* kDefaultListenModel = "google/gemini-3.8-flash";

ApiReply route_status(const AppState& state, const Json& body);
ApiReply route_key(const AppState& state, const Json& body);
ApiReply route_claude_key(const AppState& state, const Json& body);

}  // namespace tw
