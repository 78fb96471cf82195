#pragma once
// Standard base64 (RFC 4648 alphabet, "=" fill required, nothing else accepted).
#include <string>
#include <string_view>

#include "engine/result.h"

namespace tw {

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace tw
