/*
 * Each reader finds the named member through field, which yields null for a non-object body or a
 * missing name. It then takes the value only when it has the expected JSON type, so a wrong type
 * reads as absent.
 */
#include "engine/body.h"

#include <limits>

namespace tw {
namespace {

const Json* field(const Json& body, std::string_view name) {
  if (!body.is_object()) return nullptr;
  const auto it = body.find(name);
  return it == body.end() ? nullptr : &*it;
}

}  // namespace

std::string body_text(const Json& body, std::string_view name, std::string_view fallback) {
  return std::string(body_text_view(body, name, fallback));
}

std::string_view body_text_view(const Json& body, std::string_view name, std::string_view fallback) {
  const Json* v = field(body, name);
  // The view points into the body, so it is valid only while the body lives unchanged.
  if (v && v->is_string()) return v->get_ref<const std::string&>();
  return fallback;
}

bool body_flag(const Json& body, std::string_view name) {
  const Json* v = field(body, name);
  return v && v->is_boolean() && v->get<bool>();
}

double body_number(const Json& body, std::string_view name, double fallback) {
  const Json* v = field(body, name);
  if (v && v->is_number()) return v->get<double>();
  return fallback;
}

std::optional<std::int64_t> body_integer(const Json& body, std::string_view name) {
  const Json* v = field(body, name);
  if (!v) return std::nullopt;
  // The reader keeps non-negative integers as unsigned ones.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // An unsigned value above INT64_MAX, such as 2^63, reads as none instead of wrapping negative.
    if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // A floating value, even 3.0, is not an integer here and reads as none.
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

const Json::array_t& body_list(const Json& body, std::string_view name) {
  // A static empty list keeps the returned reference valid when the field is absent.
  static const Json::array_t kNone;
  const Json* v = field(body, name);
  return v && v->is_array() ? v->get_ref<const Json::array_t&>() : kNone;
}

Json body_value(const Json& body, std::string_view name) {
  const Json* v = field(body, name);
  return v ? *v : Json();
}

}  // namespace tw
