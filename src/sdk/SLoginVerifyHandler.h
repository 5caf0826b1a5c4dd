// Checks one account-platform login with the game-service server ("login") behind a progress
// HUD: success hands the game-service user to the platform plugin; update offers, notices,
// refusals and transport failures (with one retry) go through alerts first. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/ui/AlertView.h"
#include "sdk/SError.h"
#include "sdk/SLoginVerify.h"

// The user default that remembers a server notice has been shown on this installation.
inline constexpr const char* kSShowPlatformProtectPromptKey = "_ShowPlatformProtectPrompt_";

class SLoginVerifyHandlerDelegate {
 public:
  virtual ~SLoginVerifyHandlerDelegate() = default;
  virtual void onLoginVerifySuccess(const SLoginVerifyRef& loginVerify) = 0;
  virtual void onLoginVerifyFailure(const SErrorRef& error) = 0;
  virtual void onActivateCanceled() = 0;
};

class SLoginVerifyHandler;
using SLoginVerifyHandlerRef = std::shared_ptr<SLoginVerifyHandler>;

class SLoginVerifyHandler : public objc::Object, public ui::AlertViewDelegate {
 public:
  OBJC_CLASS(SLoginVerifyHandler)

  // The tag of the transport-retry alert (server alerts carry the answer's errno). Tags only
  // label the alerts: what a button does follows from which alert the handler showed.
  static constexpr long kRetryAlertTag = -1000;

  // The alert the handler shows, as it knows it; a server's code never stands in for it.
  enum class Shown {
    None,
    TransportRetry,   // no answer came; "retry" asks once more
    UpdateOffer,      // errno 30002
    Notice,           // errno 40000
    ClosingAccount,   // errno 30001: the server ends the application
    Refusal,          // any other errno: the login failure
  };

  // initWithParams:delegate: (the delegate is held weakly).
  SLoginVerifyHandler(std::optional<ns::Dictionary> params, std::weak_ptr<SLoginVerifyHandlerDelegate> delegate);

  // Shows the verifying HUD and posts the login values; the handler stays alive until answered
  // and until any alert it shows is closed.
  void start();

  void showAlertWithTitle(const std::string& title, const std::string& message,
                          const std::optional<std::string>& cancel, const std::optional<std::string>& other,
                          const std::shared_ptr<ui::AlertViewDelegate>& delegate, long tag);
  void alertViewClickedButtonAtIndex(const ui::AlertViewRef& alertView, long buttonIndex) override;

  // The login it checks has ended: its alert goes, and its answer and buttons do nothing more.
  void abandon();

  // Success with the answer's user; an answer without a user id is a failed login instead.
  void callbackLoginSuccess();
  void callbackLoginFailure(const SErrorRef& error);

  const std::optional<ns::Dictionary>& params() const { return params_; }
  std::shared_ptr<SLoginVerifyHandlerDelegate> delegate() const { return delegate_.lock(); }
  const SLoginVerifyRef& loginVerify() const { return loginVerify_; }
  bool isRetried() const { return isRetried_; }
  Shown shown() const { return shown_; }

 private:
  void answered(const ns::Value& response);
  void failed(const SErrorRef& error);
  void showAlert(Shown shown, const std::string& message, const std::optional<std::string>& cancel,
                 const std::optional<std::string>& other, long tag);
  std::string alertTitle() const;
  // The platform-protect notice's cancel action (0 go on, 1 log in anew, 2 end the application,
  // anything else the login failure), whether its player chose it or the notice was not shown again.
  void runPlatformProtectCancel();
  // Ends the application as the server ordered, through the platform's exit path.
  static void endApplication(const std::string& reason);

  std::optional<ns::Dictionary> params_;
  std::weak_ptr<SLoginVerifyHandlerDelegate> delegate_;
  SLoginVerifyRef loginVerify_;
  bool isRetried_ = false;
  bool abandoned_ = false;
  bool asking_ = false;  // its request is out
  std::weak_ptr<ui::AlertView> alert_;  // the alert it shows, while shown
  Shown shown_ = Shown::None;           // which one that is
  SLoginVerifyHandlerRef keepAlive_;  // set while the alert it delegates for is up
};
