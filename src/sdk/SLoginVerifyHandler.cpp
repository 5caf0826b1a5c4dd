#include "sdk/SLoginVerifyHandler.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "platform/core/Format.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Exit.h"
#include "sdk/SDKLocalizedString.h"
#include "sdk/SDKLog.h"
#include "sdk/SDKMainThread.h"
#include "sdk/SHUD.h"
#include "sdk/SHttpUtils.h"
#include "sdk/SUtils.h"
#include "platform/ui/ShownText.h"

OBJC_REGISTER(SLoginVerifyHandler, objc::Object) {}

namespace {

std::string loginText(const char* key) { return SDKLocalizedString(key).value_or(key); }

// Stands for a notice without a cancel action it names: a count read from an answer is never this.
constexpr std::uint64_t kUnnamedCancelAction = std::numeric_limits<std::uint64_t>::max();

}  // namespace

SLoginVerifyHandler::SLoginVerifyHandler(std::optional<ns::Dictionary> params,
                                         std::weak_ptr<SLoginVerifyHandlerDelegate> delegate)
    : params_(std::move(params)), delegate_(std::move(delegate)) {}

void SLoginVerifyHandler::start() {
  SDK_ASSERT_MAIN();
  SHUD::showWithStatus(loginText("verifying"));
  asking_ = true;
  auto self = sharedFromThis<SLoginVerifyHandler>();
  SHttpUtils::requestWithPath(
      "login", params_, [self](const SRequestRef&, const ns::Value& response) { self->answered(response); },
      [self](const SRequestRef&, const SErrorRef& error) { self->failed(error); });
}

std::string SLoginVerifyHandler::alertTitle() const {
  return loginVerify_ && loginVerify_->title() ? *loginVerify_->title() : loginText("hint");
}

void SLoginVerifyHandler::answered(const ns::Value& response) {
  SDK_ASSERT_MAIN();
  if (abandoned_) return;
  asking_ = false;
  SHUD::dismiss();
  loginVerify_ = std::make_shared<SLoginVerify>(response);
  const auto code = loginVerify_->code();
  const std::string message = loginVerify_->message().value_or("");
  if (code == 0) {
    callbackLoginSuccess();
  } else if (code == 30002) {
    auto update = loginVerify_->appUpdateInfo();
    bool force = update && update->isForce;
    showAlert(Shown::UpdateOffer, message, force ? std::nullopt : std::optional<std::string>(loginText("cancel")),
              loginText("update_now"), 30002);
  } else if (code == 40000) {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto notice = loginVerify_->platformProtect();
    bool show = !defaults->boolForKey(kSShowPlatformProtectPromptKey) || (notice && notice->showMessageBox);
    if (show) {
      showAlert(Shown::Notice, message, loginText("cancel"), loginText("confirm"), 40000);
      defaults->setBool(true, kSShowPlatformProtectPromptKey);
      defaults->synchronize();
    } else {
      // Not shown again: the notice's cancel action is what the player would have chosen.
      runPlatformProtectCancel();
    }
  } else {
    // The alert is tagged with the server's errno, whatever it is (-1000 too): what its button
    // does follows from this handler's own record of the alert, never from that number.
    showAlert(code == 30001 ? Shown::ClosingAccount : Shown::Refusal, message, loginText("confirm"), std::nullopt,
              static_cast<long>(code));
  }
}

void SLoginVerifyHandler::failed(const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  if (abandoned_) return;
  asking_ = false;
  SHUD::dismiss();
  auto failure = error ? error : SErrorPlatform::getLoginFailure();
  if (isRetried_) {
    // The game hears the login failure; the platform's code and words ride beside it, so a
    // transport code never reads as one of the host's outcomes (-1 is also "其他错误").
    callbackLoginFailure(SErrorPlatform::getLoginTransportFailure(error));
    return;
  }
  shown_ = Shown::TransportRetry;
  showAlertWithTitle(loginText("hint"), failure->message, loginText("retry"), std::nullopt,
                     sharedFromThis<SLoginVerifyHandler>(), kRetryAlertTag);
}

void SLoginVerifyHandler::showAlert(Shown shown, const std::string& message, const std::optional<std::string>& cancel,
                                    const std::optional<std::string>& other, long tag) {
  shown_ = shown;
  showAlertWithTitle(alertTitle(), message, cancel, other, sharedFromThis<SLoginVerifyHandler>(), tag);
}

void SLoginVerifyHandler::showAlertWithTitle(const std::string& title, const std::string& message,
                                             const std::optional<std::string>& cancel,
                                             const std::optional<std::string>& other,
                                             const std::shared_ptr<ui::AlertViewDelegate>& delegate, long tag) {
  std::vector<std::string> others;
  if (other) others.push_back(*other);
  // The title and message are the server's.
  auto alert = ui::AlertView::create(ui::shownServerText(title), ui::shownServerText(message), delegate, cancel, others);
  alert->setTag(tag);
  alert_ = alert;
  // The alert holds its delegate weakly; this handler must outlive it to hear the button.
  if (delegate.get() == this) keepAlive_ = sharedFromThis<SLoginVerifyHandler>();
  alert->show();
}

void SLoginVerifyHandler::alertViewClickedButtonAtIndex(const ui::AlertViewRef& alertView, long buttonIndex) {
  SDK_ASSERT_MAIN();
  auto self = std::move(keepAlive_);
  if (!alertView || abandoned_ || alertView != alert_.lock()) return;
  // One press per alert: the alert it answers is over.
  const Shown pressed = std::exchange(shown_, Shown::None);
  const std::optional<std::string> message = loginVerify_ ? loginVerify_->message() : std::nullopt;
  switch (pressed) {
    case Shown::None:
      return;
    case Shown::TransportRetry:
      isRetried_ = true;
      start();
      return;
    case Shown::ClosingAccount:
      callbackLoginFailure(SErrorPlatform::getCustomError(message));
      endApplication(message.value_or(""));
      return;
    case Shown::UpdateOffer: {
      auto update = loginVerify_ ? loginVerify_->appUpdateInfo() : nullptr;
      bool force = update && update->isForce;
      if (buttonIndex == 0 && !force) {
        callbackLoginSuccess();
      } else {
        SUtils::openInBrowser(update ? update->url : std::nullopt, "-[SLoginVerifyHandler update_now]");
      }
      return;
    }
    case Shown::Notice: {
      auto notice = loginVerify_ ? loginVerify_->platformProtect() : nullptr;
      if (buttonIndex == 0) {
        runPlatformProtectCancel();
      } else {
        callbackLoginFailure(SErrorPlatform::getLoginFailure());
        SUtils::openInBrowser(notice ? notice->downloadURL : std::nullopt, "-[SLoginVerifyHandler confirm]");
      }
      return;
    }
    case Shown::Refusal:
      // The game hears the login failure, the server's code and message beside it (a server's
      // code in the place of the host's could read as one of the host's outcomes).
      callbackLoginFailure(SErrorPlatform::getLoginRefusedByServer(loginVerify_ ? loginVerify_->code() : 0,
                                                                   message.value_or("")));
      return;
  }
}

void SLoginVerifyHandler::runPlatformProtectCancel() {
  auto notice = loginVerify_ ? loginVerify_->platformProtect() : nullptr;
  const std::optional<std::string> message = loginVerify_ ? loginVerify_->message() : std::nullopt;
  switch (notice && notice->cancelAction ? *notice->cancelAction : kUnnamedCancelAction) {
    case 0:
      callbackLoginSuccess();
      return;
    case 1:
      callbackLoginFailure(SError::newLoginRequest(loginText("error_login_fail")));
      return;
    case 2:
      endApplication(message.value_or(""));
      return;
    default:
      // An action this host does not know (3, "1abc", null) would leave the game waiting
      // for a login that never ends: it is the login failure, the server's word beside it.
      callbackLoginFailure(SErrorPlatform::getLoginRefusedByServer(loginVerify_ ? loginVerify_->code() : 0,
                                                                   message.value_or("")));
      return;
  }
}

void SLoginVerifyHandler::abandon() {
  SDK_ASSERT_MAIN();
  if (abandoned_) return;
  abandoned_ = true;
  if (asking_) SHUD::dismiss();  // its verifying HUD
  if (auto alert = alert_.lock()) alert->dismissWithClickedButtonIndex(-1, false);
  keepAlive_.reset();
}

void SLoginVerifyHandler::callbackLoginSuccess() {
  SDK_ASSERT_MAIN();
  if (!loginVerify_ || !loginVerify_->user() || !loginVerify_->user()->userId ||
      loginVerify_->user()->userId->empty()) {
    callbackLoginFailure(SErrorPlatform::getLoginFailure());
    return;
  }
  if (auto d = delegate()) d->onLoginVerifySuccess(loginVerify_);
}

void SLoginVerifyHandler::callbackLoginFailure(const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  if (auto d = delegate()) d->onLoginVerifyFailure(error);
}

void SLoginVerifyHandler::endApplication(const std::string& reason) {
  SDKLog(ns::format("The game-service server ended the application: %@", reason));
  sys::exit(0);
}
