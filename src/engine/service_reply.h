#pragma once
// One reading of a service's HTTP reply for both clients (fal.ai and Claude):
// the JSON it holds, or the French sentence for its failure. The user's key never
// leaves the engine in either, whatever the service echoes.
#include <string>
#include <string_view>

#include "engine/http_client.h"
#include "engine/json.h"
#include "engine/result.h"

namespace tw {

struct ServiceTexts {
  const char* name;  // "fal.ai", "Claude": "Impossible de joindre <name> : "...
  // The sentence for a status of 400 or more, followed by the excerpt of the body.
  std::string (*status)(long status);
  const char* too_large;  // after "Réponse illisible de <name> : "
};

// Every occurrence of the key (and of each part of it around a ":") replaced,
// however a service wrote it back: in any letter case, with invisible characters
// (soft hyphen, zero-width ones) inside, percent-encoded or as HTML entities.
std::string without_key(std::string text, std::string_view key);

Result<Json> service_reply(const HttpResponse& response, const ServiceTexts& texts,
                           std::string_view key);

}  // namespace tw
