/*
 * Resolves the API base from the environment on every call, else kAnthropicBase.
 */
#include "engine/anthropic_base.h"

#include "engine/text.h"

namespace tw {

std::string anthropic_base() { return env_text("ANTHROPIC_BASE").value_or(kAnthropicBase); }

}  // namespace tw
