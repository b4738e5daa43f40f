// Status and Result: how a failure travels up to the export that maps it to a host result code.
//
// A Status is a code plus a "what: detail" message; OK carries nothing. Result<T> is a value or the
// Status that says why there is none.
#ifndef LUMATREE_PLATFORM_STATUS_H_
#define LUMATREE_PLATFORM_STATUS_H_

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace lumatree {

class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk = 0,
    kNotFound,     // the file or key does not exist
    kIoError,      // a read, write, seek or close failed
    kCorrupt,      // the bytes do not make sense
    kCancelled,    // the user cancelled
    kUnsupported,  // not available on this system
    kInvalid,      // a bad argument
  };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string what) { return Status(Code::kNotFound, std::move(what)); }
  static Status IoError(std::string what) { return Status(Code::kIoError, std::move(what)); }
  static Status Corrupt(std::string what) { return Status(Code::kCorrupt, std::move(what)); }
  static Status Cancelled(std::string what) { return Status(Code::kCancelled, std::move(what)); }
  static Status Unsupported(std::string what) {
    return Status(Code::kUnsupported, std::move(what));
  }
  static Status Invalid(std::string what) { return Status(Code::kInvalid, std::move(what)); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  std::string ToString() const { return ok() ? std::string("OK") : message_; }

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {  // NOLINT: implicit by design
    assert(!status_.ok());
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace lumatree

#endif  // LUMATREE_PLATFORM_STATUS_H_
