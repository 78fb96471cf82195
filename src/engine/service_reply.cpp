#include "engine/service_reply.h"

#include <vector>

#include "engine/json_body.h"
#include "engine/route_memory.h"
#include "engine/text.h"

namespace tw {

namespace {

constexpr std::size_t kExcerptChars = 600;
constexpr std::string_view kHidden = "…";
// Shorter parts of a key are too common to hide (and too short to matter).
constexpr std::size_t kShortestPart = 8;

// The key, then its parts: "id:secret" keys may come back with the ":" escaped.
std::vector<std::string_view> key_parts(std::string_view key) {
  std::vector<std::string_view> parts{key};
  for (size_t start = 0; start <= key.size();) {
    const size_t end = std::min(key.find(':', start), key.size());
    const std::string_view part = key.substr(start, end - start);
    if (part.size() >= kShortestPart && part.size() < key.size()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Every text of a reply, names of fields included, the key hidden in each.
void hide_key(Json& value, std::string_view key) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    text = without_key(std::move(text), key);
    return;
  }
  if (value.is_array()) {
    for (Json& member : value) hide_key(member, key);
    return;
  }
  if (!value.is_object()) return;
  Json hidden = Json::object();
  for (auto& member : value.items()) {
    hide_key(member.value(), key);
    hidden[without_key(member.key(), key)] = std::move(member.value());
  }
  value = std::move(hidden);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at text[at], or -1.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// A body with its JSON escapes "\uXXXX" and "\/" undone, so that a key written
// with escapes is found like any other; other escapes stay as they are.
std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const long unit = escaped_unit(text, i);
    if (unit < 0) {
      if (text[i + 1] == '/') out += '/';
      else out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    i += 6;
    char32_t c = static_cast<char32_t>(unit);
    const long low = escaped_unit(text, i);
    if (unit >= 0xD800 && unit <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
      c = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

// The JSON reader's fault in a few words; its own text (English, quoting the
// service's bytes) stays here.
std::string unreadable_reply(const std::string& fault) {
  if (fault.starts_with(kJsonBoundsPrefix)) return fault.ends_with(".") ? fault : fault + ".";  // the bounds' own
  return "ce n'est pas du JSON valide.";
}

}  // namespace

std::string without_key(std::string text, std::string_view key) {
  if (key.empty()) return text;
  for (std::string_view part : key_parts(key)) text = replace_all(std::move(text), part, kHidden);
  return text;
}

Result<Json> service_reply(const HttpResponse& r, const ServiceTexts& texts, std::string_view key) {
  using Outcome = HttpResponse::Outcome;
  const std::string name = texts.name;
  switch (r.outcome) {
    case Outcome::transport_error:
      return Err{without_key("Impossible de joindre " + name + " : " + r.error, key)};
    case Outcome::error_status:
      // Hidden before the cut, so that no piece of the key survives at its end.
      return Err{texts.status(r.status) +
                 first_chars(without_key(unescaped(error_body_text(r)), key), kExcerptChars)};
    case Outcome::body_error:
      return Err{without_key("Réponse illisible de " + name + " : " + r.error, key)};
    case Outcome::too_large:
      return Err{"Réponse illisible de " + name + " : " + texts.too_large};
    case Outcome::refused:
      return Err{without_key(r.error, key)};
    case Outcome::ok:
      break;
  }
  // Read as request bodies are, and counted as they are: the value about as much
  // again as the text.
  if (!hold_route_bytes(r.body.size())) return Err{kMemoryFull};
  auto parsed = parse_json_body(r.body);
  if (!parsed)
    return Err{"Réponse illisible de " + name + " : " + unreadable_reply(parsed.error()) +
               " Réessaie ; si cela se répète, le service a changé sa réponse."};
  if (!key.empty()) hide_key(parsed.value(), key);
  return parsed;
}

}  // namespace tw
