#pragma once
// A request body parsed as JSON without the copies of a plain parse: every string
// (a picture's data URL is one) is moved out of the parser, so the peak stays near
// the text plus the value it gives.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/json.h"
#include "engine/result.h"

namespace tw {

// What the parsed value may take besides what its text takes: a body costs at most
// about twice its size (the text, then a value of about the same), plus this.
inline constexpr std::uint64_t kParseAllowance = 16ull << 20;
// How the texts of a body past those bounds begin (the rest says which).
inline constexpr std::string_view kJsonBoundsPrefix = "JSON trop";

// One JSON value, nested no deeper than kMaxJsonDepth, whose parsed form takes no
// more than the text's size and kParseAllowance. Never throws.
Result<Json> parse_json_body(const std::string& text);

}  // namespace tw
