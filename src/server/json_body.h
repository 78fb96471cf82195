#pragma once
// A request body parsed as JSON without the copies of a plain parse: every string
// (a picture's data URL is one) is moved out of the parser, so the peak stays near
// the text plus the value it gives.
#include <string>

#include "engine/json.h"
#include "engine/result.h"

namespace tw {

// One JSON value, nested no deeper than kMaxJsonDepth. Never throws.
Result<Json> parse_json_body(const std::string& text);

}  // namespace tw
