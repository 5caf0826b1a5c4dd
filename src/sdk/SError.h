// The game-service SDK's error entity {code, message}, and SErrorPlatform's fixed errors for
// init, login, account switch and pay. An error reaches the game page as its property
// dictionary {"code": decimal text, "message": text}; a server's refusal carried by one of the
// host's own errors rides beside it as {"serverCode", "serverMessage"}, and a transport failure's
// platform code and text as {"transportCode", "transportMessage"}, so neither reads as one of the
// host's codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "sdk/SEntityBase.h"

class SError;
using SErrorRef = std::shared_ptr<SError>;

class SError : public SEntityBase {
 public:
  OBJC_CLASS(SError)

  SError() = default;
  // initWithCode:message:
  SError(std::int64_t code, std::string message) : code(code), message(std::move(message)) {}
  // initWithError: the platform error's code and localised description.
  explicit SError(const ns::Error& error);

  static SErrorRef errorWithCode(std::int64_t code, std::string message) {
    return std::make_shared<SError>(code, std::move(message));
  }
  // A null platform error gives the custom error (-1, "其他错误").
  static SErrorRef errorWithError(const ns::ErrorRef& error);

  // The error with which the login notice's cancel button asks for a fresh login (code 30000).
  // Only this one starts the platform plugin's silent new login; a server refusal that carries
  // the same code is a refusal like any other.
  static SErrorRef newLoginRequest(std::string message) {
    auto error = std::make_shared<SError>(30000, std::move(message));
    error->asksForNewLogin_ = true;
    return error;
  }
  bool asksForNewLogin() const { return asksForNewLogin_; }

  // {"code": "%ld" of the code, "message": the message}, and the server's word when it has one.
  std::optional<ns::Dictionary> getPropertys() const override;
  SEntityBaseRef copy() const override;

  std::int64_t code = 0;
  std::string message;
  // What the server said when this error stands for its refusal.
  std::optional<std::int64_t> serverCode;
  std::optional<std::string> serverMessage;
  // The platform's error when this error stands for a request that got no answer.
  std::optional<std::int64_t> transportCode;
  std::optional<std::string> transportMessage;

 private:
  bool asksForNewLogin_ = false;
};

// The fixed errors; each call gives a new SError.
class SErrorPlatform {
 public:
  static SErrorRef getInitFailure(const std::optional<std::string>& message = std::nullopt);
  static SErrorRef getLoginFailure();
  // The plain login failure (11) for a login check the game-service server refused, its code and
  // text beside it.
  static SErrorRef getLoginRefusedByServer(std::int64_t serverCode, const std::string& serverMessage);
  static SErrorRef getLoginCancel();
  static SErrorRef getAccountSwitchFailure();
  static SErrorRef getAccountSwitchCancel();
  static SErrorRef getPayFailure();
  static SErrorRef getPayCancel();
  static SErrorRef getPayError(const std::optional<std::string>& message = std::nullopt);
  // The plain pay failure (21) for an order the game-service server refused, its code and text
  // beside it.
  static SErrorRef getPayRefusedByServer(std::int64_t serverCode, const std::string& serverMessage);
  // The plain pay failure (21) for a game order that got no answer, the platform's error beside
  // it: the order opens no pay centre, so nothing can have been paid.
  static SErrorRef getPayTransportFailure(const SErrorRef& transport);
  // The plain login failure (11) for a login check that got no answer after its retry, the
  // platform's error beside it.
  static SErrorRef getLoginTransportFailure(const SErrorRef& transport);
  // A pay asked for while another is under way (24, "已有支付进行中"): nothing was ordered, and
  // the pay under way goes on to its own outcome.
  static SErrorRef getPayBusy();
  static constexpr std::int64_t kPayBusyCode = 24;
  static SErrorRef getCustomError(const std::optional<std::string>& message = std::nullopt);
};
