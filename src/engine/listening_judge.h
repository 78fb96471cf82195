// The listening judge: a listening model's verdict ("avis") on one library sound.
#pragma once

#include <string>

#include "engine/json.h"
#include "engine/result.h"

namespace tw {

// The verdict in a reply of the listening model: the JSON object in its answer
// text "output", or the fixed verdict when that text holds none; "score" always
// normalised. A reply without a text "output" is refused with a sentence.
Result<Json> verdict_of(const Json& reply);

// The verdict as the index keeps it: texts cut after 4000 characters; refused with a
// sentence when it nests deeper than 8 levels or still takes over 64 KiB.
Result<Json> kept_verdict(Json verdict);

// The listening prompt for a sound's index entry (an empty object when it has none).
std::string listening_prompt(const Json& entry, const std::string& question);

}  // namespace tw
