#pragma once
// A value or the error text shown to the user; no exception crosses an engine call.
#include <string>
#include <utility>
#include <variant>

namespace tw {

// What went wrong, for callers that answer differently by kind (an HTTP status,
// a keyring that is not there at all); the text is what the user reads.
enum class ErrKind { failed, unknown_path, no_keyring };

struct Err {
  std::string text;
  ErrKind kind = ErrKind::failed;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Err err) : data_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const std::string& error() const { return std::get<1>(data_).text; }
  ErrKind kind() const { return std::get<1>(data_).kind; }
  Err err() const { return std::get<1>(data_); }

 private:
  std::variant<T, Err> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err err) : error_(std::move(err)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.text; }
  ErrKind kind() const { return error_.kind; }
  Err err() const { return error_; }

 private:
  Err error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tw
