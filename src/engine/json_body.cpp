#include "engine/json_body.h"

#include <vector>

#include "engine/text.h"

namespace tw {
namespace {

// Builds the value as nlohmann's own DOM parser does, but takes each string and key
// by move from the lexer's buffer.
class MovingBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  MovingBuilder(Json& root, std::uint64_t limit) : root_(root), limit_(limit) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return spend(kStringCost + v.size()) && put(Json(std::move(v))); }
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
    error_ = "JSON trop coûteux à lire : ses valeurs prendraient plus du double de sa taille.";
    return false;
  }
  bool open(Json container) {
    if (!spend(kValueCost + kContainerCost)) return false;
    if (static_cast<int>(stack_.size()) >= kMaxJsonDepth) {
      error_ = "JSON trop imbriqué (plus de " + std::to_string(kMaxJsonDepth) + " niveaux)";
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
  std::uint64_t spent_ = 0;
  std::vector<Json*> stack_;
  std::string key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json_body(const std::string& text) {
  Json value;
  MovingBuilder builder(value, text.size() + kParseAllowance);
  try {
    if (!Json::sax_parse(text, &builder)) {
      return Err{builder.error().empty() ? std::string("JSON illisible") : builder.error()};
    }
  } catch (const std::exception& e) {
    return Err{e.what()};
  }
  return value;
}

}  // namespace tw
