#pragma once
// The Anthropic API's base address, below both service clients: the Claude client
// calls the Messages API under it, and fal.ai downloads trust files named on it.
#include <string>

namespace tw {

inline constexpr const char* kAnthropicBase = "https://api.anthropic.com";

// ANTHROPIC_BASE when set (read at every call), else the API's own base.
std::string anthropic_base();

}  // namespace tw
