#include "engine/service_reply.h"

#include <vector>

#include "engine/text.h"

namespace tw {

namespace {

constexpr std::size_t kExcerptChars = 600;
constexpr std::string_view kHidden = "…";
// Shorter parts of a key are too common to hide (and too short to matter).
constexpr std::size_t kShortestPart = 8;

std::string replace_all(std::string text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + kHidden.size()))
    text.replace(at, part.size(), kHidden);
  return text;
}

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

// Every text of a reply, the key hidden in each.
void hide_key(Json& value, std::string_view key) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    if (text.size() >= key.size()) text = without_key(std::move(text), key);
    return;
  }
  if (value.is_structured())
    for (Json& member : value) hide_key(member, key);
}

}  // namespace

std::string without_key(std::string text, std::string_view key) {
  if (key.empty()) return text;
  for (std::string_view part : key_parts(key)) text = replace_all(std::move(text), part);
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
                 first_chars(without_key(error_body_text(r), key), kExcerptChars)};
    case Outcome::body_error:
      return Err{without_key("Réponse illisible de " + name + " : " + r.error, key)};
    case Outcome::too_large:
      return Err{"Réponse illisible de " + name + " : " + texts.too_large};
    case Outcome::ok:
      break;
  }
  auto parsed = parse_json(r.body);
  if (!parsed)
    return Err{without_key("Réponse illisible de " + name + " : Failed to read JSON: " + parsed.error(), key)};
  if (!key.empty()) hide_key(parsed.value(), key);
  return parsed;
}

}  // namespace tw
