#include "engine/json.h"

#include "engine/text.h"

namespace tw {
namespace {

// Invalid UTF-8 inside a text is written as U+FFFD rather than failing the reply.
std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Whether the arrays and objects of a JSON text, counted outside strings, nest no
// deeper than the limit.
bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::string write_json(const Json& value) { return dump(value, -1); }

std::string write_json_pretty(const Json& value) { return dump(value, 2); }

Result<Json> parse_json(std::string_view text) {
  if (!nesting_within_limit(text)) {
    return Err{"JSON trop imbriqué (plus de " + std::to_string(kMaxJsonDepth) + " niveaux)"};
  }
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return Err{quoted_input(e.what())};  // the message holds the token last read, whole
  }
}

}  // namespace tw
