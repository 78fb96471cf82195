#pragma once
// "/api/perso/memoire": one JSON record per memory key in the drawings
// folder's ".memoire", so AI results already obtained for a drawing are reused.
#include <filesystem>
#include <string>

#include "engine/json.h"
#include "engine/api_reply.h"

namespace tw {

// The memory's folder inside the drawings folder.
inline constexpr const char* kMemoryFolder = ".memoire";

// Body: "key" (memory_key; empty after the cut: "Clé de mémoire vide."), "op",
// "data". With "op" "put", "data" (any JSON, null when missing) replaces the
// record whole and the route answers {"ok": true}, or fails with the system's
// sentence. Any other "op" reads: {"data": the record, or null when it is missing
// or unreadable}.
ApiReply drawing_memory(const std::filesystem::path& dir, const Json& body);
ApiReply route_perso_memoire(const AppState& state, const Json& body);

// Only ASCII letters, digits, "_" and "-" are kept, at most 80 of them.
std::string memory_key(const Json& body);

}  // namespace tw
