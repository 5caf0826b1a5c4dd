// The pay center's coupon button: the picker, and the amounts that follow a chosen coupon.
#include "platform/core/Format.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "platform/core/Log.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/pay/screens/ZQCouponsVC.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"
#include "usercenter/pay/screens/ZQPayAmounts.h"

void ZQNewPayVC::goToCoupons() {
  GAMEHOST_ASSERT_MAIN("pay centre");
  // Coupons change the amounts of a pay not yet asked for, of the entry's own login.
  if (entry_.phase != ZQPayEntry::Phase::Choosing || !entry_.login.lasts()) {
    ns::log("The coupon button works only while a way to pay is chosen");
    return;
  }
  auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
  auto storyboard = ui::Storyboard::storyboardWithName(kStoryboardName, bundle);
  auto picker = std::dynamic_pointer_cast<ZQCouponsVC>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(ZQCouponsVC::kStoryboardIdentifier) : nullptr);
  if (!picker) return;
  picker->money = entry_.order.orderMoney;
  picker->setLogin(entry_.login);
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  picker->couponsBlock = [weakSelf](const std::shared_ptr<ZQCouponsModel>& model) {
    if (auto self = weakSelf.lock()) self->applyCoupon(model);
  };
  picker->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
  picker->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
  presentViewController(picker, true);
}

void ZQNewPayVC::applyCoupon(const std::shared_ptr<ZQCouponsModel>& model) {
  GAMEHOST_ASSERT_MAIN("pay centre");
  if (!model) return;
  if (entry_.phase != ZQPayEntry::Phase::Choosing) {
    ns::log("A coupon chosen after the pay was asked for is not applied");
    return;
  }
  if (model->cid.empty()) {
    ns::log("A coupon that names no id is not applied");
    return;
  }
  auto& slots = entry_.order;
  // Always from the order amount: coupons never stack. A value that is not a number from 0 to
  // the price, exactly as written, would raise the charge or make it up.
  if (!ZQPayAmounts::couponFits(model->coupon_money, slots.orderMoney)) {
    ns::Log("Coupon %@ refused: its value %@ is not from 0 to the price %@", model->cid, model->coupon_money,
            slots.orderMoney);
    CXRMessage::showMessage(std::string(kBadCoupon), view());
    return;
  }
  slots.orderCouponId = model->cid;
  if (auto button = couponsBtn.lock())
    button->setTitle(ns::format("满%@减%@", model->pay_money, model->coupon_money), ui::ControlStateNormal);
  slots.orderVoucherMoney = ZQPayAmounts::calculateMoney(slots.orderMoney, model->coupon_money, '-').value_or("0");
  slots.orderRealMoney = ZQPayAmounts::afterDiscount(*slots.orderVoucherMoney, discount_);
  if (auto label = realMoneyL.lock()) label->setText(realMoneyText(payStyle_));
}
