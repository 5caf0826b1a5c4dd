#include "sdk/SPayOrderHandler.h"

#include "sdk/SDKLocalizedString.h"
#include "sdk/SDKMainThread.h"
#include "sdk/SHUD.h"
#include "sdk/SHttpUtils.h"
#include "platform/ui/ShownText.h"

OBJC_REGISTER(SPayOrderHandler, objc::Object) {}

namespace {

std::string payText(const char* key) { return SDKLocalizedString(key).value_or(key); }

}  // namespace

SPayOrderHandler::SPayOrderHandler(std::optional<ns::Dictionary> params,
                                   std::weak_ptr<SPayOrderHandlerDelegate> delegate)
    : params_(std::move(params)), delegate_(std::move(delegate)) {}

void SPayOrderHandler::setPayRequest(SPayInfoRef payInfo, SRoleInfoRef roleInfo) {
  SDK_ASSERT_MAIN();
  payInfo_ = std::move(payInfo);
  roleInfo_ = std::move(roleInfo);
}

void SPayOrderHandler::start() {
  SDK_ASSERT_MAIN();
  SHUD::showWithStatus(payText("loading"));
  auto self = sharedFromThis<SPayOrderHandler>();
  auto request = std::make_shared<SRequest>(
      SHttpMethodPost, SHttpUtils::urlForPath("order"), SHttpUtils::requestParams(params_, true),
      [self](const SRequestRef&, const ns::Value& response) { self->answered(response); },
      [self](const SRequestRef&, const SErrorRef& error) { self->failed(error); });
  request->asyncExecute();
  request_ = request;
}

void SPayOrderHandler::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  delegate_.reset();
  if (auto request = request_.lock()) request->cancelAndCleanCallback();
  if (auto alert = alert_.lock()) {
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  } else {
    SHUD::dismiss();
  }
  keepAlive_.reset();
}

void SPayOrderHandler::answered(const ns::Value& response) {
  SDK_ASSERT_MAIN();
  if (cancelled_) return;
  SHUD::dismiss();
  payOrder_ = std::make_shared<SPayOrder>(response);
  payOrder_->setPayRequest(payInfo_, roleInfo_);
  if (payOrder_->success()) {
    if (auto d = delegate()) d->onCreatePayOrderSuccess(payOrder_);
    return;
  }
  long code = static_cast<long>(payOrder_->code());
  showAlertWithTitle(payOrder_->title(), payOrder_->message().value_or(""),
                     payText(code == 30010 ? "continue_the_game" : "confirm"), std::nullopt,
                     sharedFromThis<SPayOrderHandler>(), code);
}

void SPayOrderHandler::failed(const SErrorRef& error) {
  SDK_ASSERT_MAIN();
  if (cancelled_) return;
  SHUD::dismiss();
  // The game still hears of the failure once the player has closed the alert: the plain pay
  // failure, the platform's error beside it (no pay centre opened, so nothing was paid).
  transportError_ = SErrorPlatform::getPayTransportFailure(error);
  showAlertWithTitle(payText("hint"), error ? error->message : transportError_->message, payText("confirm"), std::nullopt,
                     sharedFromThis<SPayOrderHandler>(), 0);
}

void SPayOrderHandler::showAlertWithTitle(const std::string& title, const std::string& message,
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
  if (delegate.get() == this) keepAlive_ = sharedFromThis<SPayOrderHandler>();
  alert->show();
}

void SPayOrderHandler::alertViewClickedButtonAtIndex(const ui::AlertViewRef& alertView, long) {
  SDK_ASSERT_MAIN();
  auto self = std::move(keepAlive_);
  auto d = delegate();
  if (!alertView || !d || alertView != alert_.lock()) return;
  // Which alert this was is the handler's own knowledge (no answer, or the server's refusal); the
  // alert's tag, the server's errno for a refusal, decides nothing.
  if (transportError_) {
    d->onCreatePayOrderFailure(transportError_);
    return;
  }
  if (!payOrder_) return;
  // A refusal reaches the game as the pay failure, the server's code and message beside it (a
  // server's code in the place of the host's could read as "result unknown" or "busy"); top-up
  // closed has its own text when the server gave none.
  const std::int64_t code = payOrder_->code();
  auto message = payOrder_->message();
  if (!message) message = code == 30010 ? std::string("充值关闭") : std::string();
  d->onCreatePayOrderFailure(SErrorPlatform::getPayRefusedByServer(code, *message));
}
