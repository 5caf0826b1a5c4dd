/*
 * Builds and throws DTRpcException, the platform exception with a code and user information added;
 * a missing reason is replaced by a fixed message.
 */
#include "rpc/DTRpcException.h"

namespace {
std::string reasonOrDefault(std::optional<std::string> reason) {
  // Only a missing reason is replaced; an empty string is kept as given.
  return reason ? std::move(*reason) : std::string("发生未知错误");
}
}  // namespace

DTRpcException::DTRpcException(std::string name, std::optional<std::string> reason, ns::Dictionary userInfo,
                               std::int32_t code)
    : objc::Exception(std::move(name), reasonOrDefault(std::move(reason))), userInfo_(std::move(userInfo)), code_(code) {}

DTRpcException DTRpcException::exceptionWithName(std::string name, std::optional<std::string> reason,
                                                 ns::Dictionary userInfo, std::int32_t code) {
  return DTRpcException(std::move(name), std::move(reason), std::move(userInfo), code);
}

void DTRpcException::raise(std::int32_t code, std::optional<std::string> message) {
  // Both raise forms use the fixed name kDTRpcExceptionName; only exceptionWithName can choose
  // another.
  throw DTRpcException(kDTRpcExceptionName, std::move(message), ns::Dictionary(), code);
}

void DTRpcException::raise(std::int32_t code, std::optional<std::string> message, ns::Dictionary userInfo) {
  throw DTRpcException(kDTRpcExceptionName, std::move(message), std::move(userInfo), code);
}
