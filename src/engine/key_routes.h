#pragma once
// "/api/status", "/api/key" and "/api/claude/key".
#include "engine/api_reply.h"

namespace tw {

inline constexpr const char* kEngineVersion = "5.0";
inline constexpr const char* kDefaultListenModel = "google/gemini-3.8-flash";

// Body: none read. Answers {"claude_key", "key"} (whether each key is at hand, as
// looked up off the request: at most 50 ms waited for, else the last lookup's),
// "dossier" (the data folder), "listen_model", "ok": true and "version". Never
// fails, and touches neither the disk nor the keyring itself.
ApiReply route_status(const AppState& state, const Json& body);
// Body: "key", the fal.ai key, trimmed. Stores it in the key store and answers
// {"ok": true}. Fails with "Cette clé paraît incomplète." at 9 bytes or fewer,
// "Cette clé contient des caractères invalides." for control characters, or the
// system's sentence when the data folder or the key store fails.
ApiReply route_key(const AppState& state, const Json& body);
// Body: "key", the Claude key, trimmed; empty removes the stored key (and a legacy
// "claude.key" file). Answers {"ok": true, "claude_key": whether one is stored now}.
// Fails with "Ce n'est pas une clé Claude : elle commence par « sk-ant- »." for
// a key under 20 bytes or without that prefix, the invalid-characters sentence, or
// the system's sentence (data folder, key store, a "claude.key" that is a folder).
ApiReply route_claude_key(const AppState& state, const Json& body);

}  // namespace tw
