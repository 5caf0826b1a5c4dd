#include "sdk/SPayUnderWay.h"

#include <utility>

OBJC_REGISTER(SPayUnderWay, objc::Object) {}

SPayUnderWay::SPayUnderWay(SPayInfoRef payInfo, SRoleInfoRef roleInfo, std::uint64_t session)
    : payInfo_(std::move(payInfo)), roleInfo_(std::move(roleInfo)), session_(session) {}

void SPayUnderWay::start(const ns::Dictionary& params, Answered answered) {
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
  auto failure = error ? error : SErrorPlatform::getPayFailure();
  if (auto answered = std::exchange(answered_, nullptr)) answered(sharedFromThis<SPayUnderWay>(), nullptr, failure);
}
