#pragma once
// JSON values as the engine writes them: objects keep their keys in ascending byte
// order, floats always carry a fraction, non-finite numbers are written as null.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/result.h"

namespace tw {

using Json = nlohmann::json;

// Deeper documents are refused: copying or writing them recurses once per level.
inline constexpr int kMaxJsonDepth = 128;

// A value is written as itself; a written_json value, as the text it holds.
std::string write_json(const Json& value);
// A reply whose JSON text was written beforehand (a listing kept while the library
// stands): write_json gives the text back as it is, so a large reply kept once is not
// written again at each request. Meant for a route's whole reply: inside another value
// it would be written as bytes. The text must be one JSON value.
Json written_json(std::string_view text);
std::string write_json_pretty(const Json& value);
// write_json(value) with the empty text ("" or [""]) of each named member replaced
// by the given text: a large text is written once, never copied into a value first.
// A name given again fills the next empty element of the same array, else the next
// member of that name; one with no such placeholder left is ignored.
std::string write_json_with(const Json& value,
                            const std::vector<std::pair<std::string_view, std::string_view>>& texts);

// One JSON value, white space around it allowed. Never throws.
Result<Json> parse_json(std::string_view text);

}  // namespace tw
