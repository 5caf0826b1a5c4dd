// The pay center's coupon button: the picker, and the amounts that follow a chosen coupon.
#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/pay/screens/ZQCouponsVC.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"
#include "usercenter/pay/screens/ZQPayAmounts.h"
#include "usercenter/pay/screens/ZQPayOrderSlots.h"

void ZQNewPayVC::goToCoupons() {
  auto bundle = ns::Bundle::bundleWithPath(NSStringURLEncode::getBundlePath());
  auto storyboard = ui::Storyboard::storyboardWithName(kStoryboardName, bundle);
  auto picker = std::dynamic_pointer_cast<ZQCouponsVC>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(ZQCouponsVC::kStoryboardIdentifier) : nullptr);
  if (!picker) return;
  picker->money = ZQPayOrderSlots::shared().orderMoney;
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  picker->couponsBlock = [weakSelf](const std::shared_ptr<ZQCouponsModel>& model) {
    if (auto self = weakSelf.lock()) self->applyCoupon(model);
  };
  picker->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
  picker->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
  presentViewController(picker, true);
}

void ZQNewPayVC::applyCoupon(const std::shared_ptr<ZQCouponsModel>& model) {
  if (!model) return;
  auto& slots = ZQPayOrderSlots::shared();
  slots.orderCouponId = model->cid;
  if (auto button = couponsBtn.lock())
    button->setTitle(ns::format("满%@减%@", model->pay_money, model->coupon_money), ui::ControlStateNormal);
  // Always from the order amount: coupons never stack.
  std::string voucher = calculateMoney(slots.orderMoney, model->coupon_money, "-");
  if (ZQPayAmounts::isNegative(voucher)) voucher = "0";
  slots.orderVoucherMoney = voucher;
  std::string real = calculateMoney(voucher, ZQPayAmounts::discountOperand(discount_), "*");
  if (ZQPayAmounts::isNegative(real)) real = "0";
  slots.orderRealMoney = real;
  if (auto label = realMoneyL.lock()) label->setText(realMoneyText(payStyle_));
}
