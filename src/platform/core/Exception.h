// objc::Exception is raised only for programming errors (a nil inserted into a collection, an
// index out of range, a missing required setting), never for bad outside input.
#pragma once

#include <stdexcept>
#include <string>

namespace objc {

class Exception : public std::runtime_error {
 public:
  Exception(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

  [[noreturn]] static void raise(std::string name, std::string reason) {
    throw Exception(std::move(name), std::move(reason));
  }

 private:
  std::string name_;
  std::string reason_;
};

inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kRangeException = "NSRangeException";
inline constexpr const char* kInternalInconsistencyException = "NSInternalInconsistencyException";

}  // namespace objc
