#include "engine/service_reply.h"

#include <optional>
#include <utility>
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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character as a service may write it back, and where its writing ends.
struct Written {
  char32_t c;
  std::size_t end;
};

// "%XX" escapes at text[i] making one UTF-8 sequence.
std::optional<Written> percent_char(std::string_view text, std::size_t i) {
  char bytes[4];
  std::size_t count = 0, length = 1;
  for (std::size_t at = i; count < length && at + 2 < text.size() && text[at] == '%'; at += 3) {
    const int high = hex_digit(text[at + 1]), low = hex_digit(text[at + 2]);
    if (high < 0 || low < 0) break;
    bytes[count++] = static_cast<char>(high * 16 + low);
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  if (count == 0) return std::nullopt;
  std::size_t read = 0;
  const char32_t c = next_code_point(std::string_view(bytes, count), read);
  return Written{c, i + 3 * read};
}

// An HTML entity at text[i]: numeric, or one of the names that a key's characters
// or the invisible ones have.
std::optional<Written> entity_char(std::string_view text, std::size_t i) {
  static constexpr std::pair<std::string_view, char32_t> kNames[] = {
      {"amp", '&'},       {"colon", ':'},     {"lowbar", '_'},     {"period", '.'},
      {"sol", '/'},       {"plus", '+'},      {"equals", '='},     {"shy", 0xAD},
      {"zwnj", 0x200C},   {"zwj", 0x200D},    {"ZeroWidthSpace", 0x200B}, {"NoBreak", 0x2060},
  };
  constexpr std::size_t kLongestEntity = 18;  // "&ZeroWidthSpace;", "&#x10FFFF;"
  const std::size_t semicolon = text.substr(0, i + kLongestEntity).find(';', i);
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(i + 1, semicolon - i - 1);
  if (!name.starts_with('#')) {
    for (const auto& [known, c] : kNames)
      if (name == known) return Written{c, semicolon + 1};
    return std::nullopt;
  }
  const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  char32_t c = 0;
  for (char d : digits) {
    const int v = hex ? hex_digit(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
    if (v < 0 || c > 0x10FFFF) return std::nullopt;
    c = c * (hex ? 16 : 10) + v;
  }
  return Written{c, semicolon + 1};
}

Written written_at(std::string_view text, std::size_t i) {
  const unsigned char plain = static_cast<unsigned char>(text[i]);
  if (plain < 0x80 && plain != '%' && plain != '&') return {plain, i + 1};
  if (text[i] == '%')
    if (auto w = percent_char(text, i)) return *w;
  if (text[i] == '&')
    if (auto w = entity_char(text, i)) return *w;
  std::size_t end = i;
  const char32_t c = next_code_point(text, end);
  return {c, end};
}

// Characters that show as nothing: a key with them inside still reads as the key.
bool invisible(char32_t c) {
  return c == 0xAD || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

char32_t folded(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Where the key written at text[i] ends, if it is written there in any case and
// form.
std::optional<std::size_t> key_end(std::string_view text, std::size_t i, const std::u32string& key) {
  for (std::size_t k = 0; k < key.size();) {
    if (i >= text.size()) return std::nullopt;
    const Written w = written_at(text, i);
    i = w.end;
    if (k > 0 && invisible(w.c)) continue;
    if (folded(w.c) != folded(key[k])) return std::nullopt;
    ++k;
  }
  return i;
}

std::string hidden_in(std::string text, std::string_view part) {
  std::u32string key;
  for (std::size_t i = 0; i < part.size();) key += next_code_point(part, i);
  const auto may_start = [&](char c) {
    return c == '%' || c == '&' || static_cast<unsigned char>(c) >= 0x80 || folded(c) == folded(key[0]);
  };
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto end = may_start(text[i]) ? key_end(text, i, key) : std::nullopt;
    if (!end) {
      ++i;
      continue;
    }
    out.append(text, copied, i - copied);
    out += kHidden;
    i = copied = *end;
  }
  if (copied == 0) return text;
  out.append(text, copied);
  return out;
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
  for (std::string_view part : key_parts(key)) text = hidden_in(std::move(text), part);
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
