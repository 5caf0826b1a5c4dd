// The exception the gateway RPC client's synchronous call raises for every failed call: the
// platform exception (name, reason, user information) plus the call's error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Exception.h"
#include "platform/core/Value.h"

inline constexpr const char* kDTRpcExceptionName = "DTRpcException";

class DTRpcException : public objc::Exception {
 public:
  DTRpcException(std::string name, std::optional<std::string> reason, ns::Dictionary userInfo, std::int32_t code);

  // A missing reason becomes "发生未知错误".
  static DTRpcException exceptionWithName(std::string name, std::optional<std::string> reason,
                                          ns::Dictionary userInfo, std::int32_t code);
  // Raises a "DTRpcException" with the code and message (and user information).
  [[noreturn]] static void raise(std::int32_t code, std::optional<std::string> message);
  [[noreturn]] static void raise(std::int32_t code, std::optional<std::string> message, ns::Dictionary userInfo);

  std::int32_t code() const { return code_; }
  const ns::Dictionary& userInfo() const { return userInfo_; }

 private:
  ns::Dictionary userInfo_;
  std::int32_t code_;
};
