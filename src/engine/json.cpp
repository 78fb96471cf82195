#include "engine/json.h"

#include <algorithm>
#include <map>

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

// A text's JSON form without its quotes, as dump() writes it.
void append_escaped(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    out.append(text);
    return;
  }
  const std::string written = dump(Json(std::string(text)), -1);
  out.append(written, 1, written.size() - 2);
}

}  // namespace

// The subtype that marks a value's bytes as JSON text written beforehand.
constexpr std::uint64_t kWrittenJson = 0x7477'6a73;  // "twjs"

std::string write_json(const Json& value) {
  if (value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kWrittenJson) {
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
  }
  return dump(value, -1);
}

Json written_json(std::string_view text) {
  return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kWrittenJson);
}

std::string write_json_with(const Json& value,
                            const std::vector<std::pair<std::string_view, std::string_view>>& texts) {
  const std::string skeleton = write_json(value);
  // Where each text goes: just after the opening quote of its placeholder. Member
  // names and texts are written escaped, so `"name":` outside a text is a name. A
  // name given again takes the next element of the same array, else the next member
  // of that name further on.
  std::vector<std::pair<std::size_t, std::string_view>> places;
  std::map<std::string_view, std::size_t> after;
  std::size_t extra = 0;
  for (const auto& [name, text] : texts) {
    const auto seen = after.find(name);
    std::size_t at = std::string::npos;
    if (seen != after.end() && skeleton.compare(seen->second, 3, ",\"\"") == 0) {
      at = seen->second + 2;
    } else {
      const std::string head = "\"" + std::string(name) + "\":";
      const std::size_t from = seen == after.end() ? 0 : seen->second;
      for (const std::string& empty : {head + "\"\"", head + "[\"\""}) {
        const std::size_t found = skeleton.find(empty, from);
        if (found != std::string::npos && found < at) at = found + empty.size() - 1;
      }
    }
    if (at == std::string::npos) continue;
    after[name] = at + 1;
    places.emplace_back(at, text);
    extra += text.size();
  }
  std::sort(places.begin(), places.end());
  std::string out;
  out.reserve(skeleton.size() + extra);
  std::size_t from = 0;
  for (const auto& [at, text] : places) {
    out.append(skeleton, from, at - from);
    append_escaped(out, text);
    from = at;
  }
  out.append(skeleton, from);
  return out;
}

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
