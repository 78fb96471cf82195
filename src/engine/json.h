#pragma once
// JSON values as the engine writes them: objects keep their keys in ascending byte
// order, floats always carry a fraction, non-finite numbers are written as null.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/result.h"

namespace tw {

using Json = nlohmann::json;

// Deeper documents are refused: copying or writing them recurses once per level.
inline constexpr int kMaxJsonDepth = 128;

std::string write_json(const Json& value);
std::string write_json_pretty(const Json& value);

// One JSON value, white space around it allowed. Never throws.
Result<Json> parse_json(std::string_view text);

}  // namespace tw
