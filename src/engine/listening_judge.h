// The listening judge: a listening model's verdict ("avis") on one library sound.
#pragma once

#include <string>

#include "engine/json.h"

namespace tw {

// The verdict in a reply of the listening model: the JSON object in its answer
// text, or the fixed verdict when there is none; "score" always normalised.
Json verdict_of(const Json& reply);

// The listening prompt for a sound's index entry (an empty object when it has none).
std::string listening_prompt(const Json& entry, const std::string& question);

}  // namespace tw
