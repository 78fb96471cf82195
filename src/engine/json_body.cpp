#include "engine/json_body.h"

#include <vector>

#include "engine/text.h"

namespace tw {
namespace {

// A string value this long is cut out of the text and copied at its exact size:
// the lexer grows its buffer by doubling, so a 150 MiB picture would hold a 128 MiB
// and a 256 MiB buffer at once besides the text.
constexpr std::size_t kLongString = 1 << 16;

struct LongString {
  std::size_t value;  // its number among the text's string values
  std::string_view text;
};

// The long string values with nothing for the lexer to undo or refuse (no escape,
// no control character, valid UTF-8), in order. Keys stay with the lexer.
std::vector<LongString> long_strings(std::string_view text) {
  std::vector<LongString> out;
  std::size_t values = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    const std::size_t start = i + 1;
    bool plain = true;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '\\') {
        plain = false;
        ++i;
      } else if (c < 0x20) {
        plain = false;
      }
    }
    if (i >= text.size()) break;
    const std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
    if (next != std::string_view::npos && text[next] == ':') continue;
    const std::string_view s = text.substr(start, i - start);
    if (plain && s.size() >= kLongString && is_valid_utf8(s)) out.push_back({values, s});
    ++values;
  }
  return out;
}

// The text with each long string left empty, for the lexer.
std::string without_long_strings(std::string_view text, const std::vector<LongString>& cut) {
  std::size_t kept = text.size();
  for (const LongString& l : cut) kept -= l.text.size();
  std::string out;
  out.reserve(kept);
  std::size_t from = 0;
  for (const LongString& l : cut) {
    const std::size_t at = static_cast<std::size_t>(l.text.data() - text.data());
    out.append(text.substr(from, at - from));
    from = at + l.text.size();
  }
  out.append(text.substr(from));
  return out;
}

// Builds the value as nlohmann's own DOM parser does, but takes each string and key
// by move from the lexer's buffer, and the long strings cut out from the text.
class MovingBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  MovingBuilder(Json& root, std::uint64_t limit, const std::vector<LongString>& cut)
      : root_(root), limit_(limit), cut_(cut) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) {
    if (next_cut_ < cut_.size() && cut_[next_cut_].value == strings_) v = string_t(cut_[next_cut_++].text);
    ++strings_;
    return spend(kStringCost + v.size()) && put(Json(std::move(v)));
  }
  bool binary(binary_t& v) { return spend(kStringCost + v.size()) && put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(string_t& k) {
    if (!spend(kMemberCost + k.size())) return false;
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = quoted_input(e.what());  // the message holds the token last read, whole
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Where the next value goes: the root, the end of an array, or the object's key.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    if (!spend(kValueCost)) return false;
    place(std::move(value));
    return true;
  }
  // Counts what the value being built takes, and stops it once past the limit.
  bool spend(std::uint64_t bytes) {
    spent_ += bytes;
    if (spent_ <= limit_) return true;
    error_ = std::string(kJsonBoundsPrefix) + " coûteux à lire : ses valeurs prendraient plus du double de sa taille.";
    return false;
  }
  bool open(Json container) {
    if (!spend(kValueCost + kContainerCost)) return false;
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) {
      error_ = std::string(kJsonBoundsPrefix) + " imbriqué (plus de " + std::to_string(kMaxJsonDepth) + " niveaux)";
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // Bytes taken, as glibc allocates them: a value in its parent's array (with the
  // array's spare room), a text's own block, a container's, an object member's node.
  static constexpr std::uint64_t kValueCost = 32;
  static constexpr std::uint64_t kStringCost = 48;
  static constexpr std::uint64_t kContainerCost = 64;
  static constexpr std::uint64_t kMemberCost = 96;

  Json& root_;
  const std::uint64_t limit_;
  const std::vector<LongString>& cut_;
  std::size_t strings_ = 0;
  std::size_t next_cut_ = 0;
  std::uint64_t spent_ = 0;
  std::vector<Json*> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json_body(const std::string& text) {
  Json value;
  const std::vector<LongString> cut = long_strings(text);
  MovingBuilder builder(value, text.size() + kParseAllowance, cut);
  try {
    if (!(cut.empty() ? Json::sax_parse(text, &builder) : Json::sax_parse(without_long_strings(text, cut), &builder))) {
      return Err{builder.error().empty() ? std::string("JSON illisible") : builder.error()};
    }
  } catch (const std::exception& e) {
    return Err{e.what()};
  }
  return value;
}

}  // namespace tw
