/*
 * Builds error entities and SErrorPlatform's fixed errors, each call making a new SError through
 * make, which takes the caller's message or the fixed text. The server and transport variants
 * start from the plain login or pay failure and fill the optional side fields in place.
 * getPropertys writes those fields only when they are set, and copy carries them over.
 */
#include "sdk/SError.h"

#include "sdk/SValueReaders.h"

OBJC_REGISTER(SError, SEntityBase) {}

SError::SError(const ns::Error& error) : code(error.code()), message(error.localizedDescription()) {}

SErrorRef SError::errorWithError(const ns::ErrorRef& error) {
  // A null platform error still yields an error, the custom one with code -1.
  if (!error) return SErrorPlatform::getCustomError();
  return std::make_shared<SError>(*error);
}

std::optional<ns::Dictionary> SError::getPropertys() const {
  ns::Dictionary d;
  // The code goes out as decimal text, e.g. 21 becomes "21"; the optional fields follow only when
  // present.
  d.setObject(SDecimalText(code), "code");
  d.setObject(message, "message");
  if (serverCode) d.setObject(SDecimalText(*serverCode), "serverCode");
  if (serverMessage) d.setObject(*serverMessage, "serverMessage");
  if (transportCode) d.setObject(SDecimalText(*transportCode), "transportCode");
  if (transportMessage) d.setObject(*transportMessage, "transportMessage");
  return d;
}

// Fields are copied one by one rather than rebuilt from origin, since these errors are made from a
// code and message.
SEntityBaseRef SError::copy() const {
  auto copied = std::make_shared<SError>(code, message);
  copied->serverCode = serverCode;
  copied->serverMessage = serverMessage;
  copied->transportCode = transportCode;
  copied->transportMessage = transportMessage;
  return copied;
}

namespace {

// A present message wins, even an empty one. E.g. getPayError("declined") gives (21, "declined"),
// while getPayError() gives 21 with the fixed text.
SErrorRef make(std::int64_t code, const std::optional<std::string>& message, const char* fallback) {
  return SError::errorWithCode(code, message ? *message : std::string(fallback));
}

// Changes the given error in place and hands the same object back.
SErrorRef withServersWord(SErrorRef error, std::int64_t serverCode, const std::string& serverMessage) {
  error->serverCode = serverCode;
  error->serverMessage = serverMessage;
  return error;
}

// With a null transport error the result stays a plain failure.
SErrorRef withTransportsWord(SErrorRef error, const SErrorRef& transport) {
  if (transport) {
    error->transportCode = transport->code;
    error->transportMessage = transport->message;
  }
  return error;
}

}  // namespace

SErrorRef SErrorPlatform::getInitFailure(const std::optional<std::string>& message) {
  return make(30, message, "初始化失败");
}
SErrorRef SErrorPlatform::getLoginFailure() { return make(11, std::nullopt, "登录失败"); }
SErrorRef SErrorPlatform::getLoginRefusedByServer(std::int64_t serverCode, const std::string& serverMessage) {
  return withServersWord(getLoginFailure(), serverCode, serverMessage);
}
SErrorRef SErrorPlatform::getLoginCancel() { return make(12, std::nullopt, "登录取消"); }
SErrorRef SErrorPlatform::getAccountSwitchFailure() { return make(13, std::nullopt, "账号切换失败"); }
SErrorRef SErrorPlatform::getAccountSwitchCancel() { return make(14, std::nullopt, "账号切换取消"); }
SErrorRef SErrorPlatform::getPayFailure() { return make(21, std::nullopt, "支付失败"); }
SErrorRef SErrorPlatform::getPayCancel() { return make(22, std::nullopt, "支付取消"); }
// Same code as getPayFailure; only the message can differ.
SErrorRef SErrorPlatform::getPayError(const std::optional<std::string>& message) { return make(21, message, "支付失败"); }
SErrorRef SErrorPlatform::getPayRefusedByServer(std::int64_t serverCode, const std::string& serverMessage) {
  return withServersWord(getPayFailure(), serverCode, serverMessage);
}
SErrorRef SErrorPlatform::getPayTransportFailure(const SErrorRef& transport) {
  return withTransportsWord(getPayFailure(), transport);
}
SErrorRef SErrorPlatform::getLoginTransportFailure(const SErrorRef& transport) {
  return withTransportsWord(getLoginFailure(), transport);
}
SErrorRef SErrorPlatform::getPayBusy() { return make(kPayBusyCode, std::nullopt, "已有支付进行中"); }
SErrorRef SErrorPlatform::getCustomError(const std::optional<std::string>& message) {
  return make(-1, message, "其他错误");
}
