// Errors as values: an Error is empty on success; copies share identity, so a process-wide
// error value can be recognised by `is` wherever it travels.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lumaro {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

  explicit operator bool() const { return text_ != nullptr; }
  const std::string& text() const {
    static const std::string kEmpty;
    return text_ ? *text_ : kEmpty;
  }
  /// True when both name the very same error value (not merely the same text).
  bool is(const Error& other) const { return text_ && text_ == other.text_; }

 private:
  std::shared_ptr<const std::string> text_;
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !error_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const Error& error() const { return error_; }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace lumaro
