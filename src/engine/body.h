#pragma once
// Lenient readers of request body fields: a body that is not an object, a missing
// field, null or a value of the wrong JSON type all read as the default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.h"

namespace tw {

std::string body_text(const Json& body, std::string_view name, std::string_view fallback = "");
// The same as a view into the body, for texts too large to copy (pictures).
std::string_view body_text_view(const Json& body, std::string_view name, std::string_view fallback = "");
bool body_flag(const Json& body, std::string_view name);
double body_number(const Json& body, std::string_view name, double fallback);
// Only a number written without fraction or exponent that fits 64 bits.
std::optional<std::int64_t> body_integer(const Json& body, std::string_view name);
// A view into the body: empty when the field is missing or not a list.
const Json::array_t& body_list(const Json& body, std::string_view name);
Json body_value(const Json& body, std::string_view name);

}  // namespace tw
