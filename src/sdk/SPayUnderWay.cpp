/*
 * Drives one pay's order. start builds a handler that holds this object only weakly as its
 * delegate, hands it the pay request and role, and posts the order. The handler's success or
 * failure is passed to the stored callback, which fires at most once and never after cancel.
 */
#include "sdk/SPayUnderWay.h"

#include <utility>

#include "sdk/SDKMainThread.h"

OBJC_REGISTER(SPayUnderWay, objc::Object) {}

SPayUnderWay::SPayUnderWay(SPayInfoRef payInfo, SRoleInfoRef roleInfo, SAccountLoginRef login)
    : payInfo_(std::move(payInfo)), roleInfo_(std::move(roleInfo)), login_(std::move(login)) {}

void SPayUnderWay::enterPayCentre() {
  SDK_ASSERT_MAIN();
  stage_ = Stage::InPayCentre;
}

void SPayUnderWay::bindToLogin(std::shared_ptr<void> watch) { loginWatch_ = std::move(watch); }

void SPayUnderWay::cancel() {
  SDK_ASSERT_MAIN();
  // Cleared before the handler is cancelled, so no late answer can reach the game.
  answered_ = nullptr;
  if (handler_) handler_->cancel();
}

void SPayUnderWay::start(const ns::Dictionary& params, Answered answered) {
  SDK_ASSERT_MAIN();
  answered_ = std::move(answered);
  handler_ = std::make_shared<SPayOrderHandler>(
      params, std::static_pointer_cast<SPayOrderHandlerDelegate>(sharedFromThis<SPayUnderWay>()));
  handler_->setPayRequest(payInfo_, roleInfo_);
  handler_->start();
}

void SPayUnderWay::onCreatePayOrderSuccess(const SPayOrderRef& payOrder) {
  order_ = payOrder;
  if (auto answered = std::exchange(answered_, nullptr)) answered(sharedFromThis<SPayUnderWay>(), payOrder, nullptr);
}

void SPayUnderWay::onCreatePayOrderFailure(const SErrorRef& error) {
  // A failure that comes without an error still ends the pay, as the plain pay failure.
  auto failure = error ? error : SErrorPlatform::getPayFailure();
  if (auto answered = std::exchange(answered_, nullptr)) answered(sharedFromThis<SPayUnderWay>(), nullptr, failure);
}
