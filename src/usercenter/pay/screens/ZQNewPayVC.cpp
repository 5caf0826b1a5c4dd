#include "usercenter/pay/screens/ZQNewPayVC.h"
#include "platform/dispatch/MainThreadCheck.h"

#include <algorithm>
#include <utility>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ImageNamed.h"
#include "platform/runtime/LoadHooks.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Action.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Storyboard.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/ui/CXRWindowManager.h"
#include "usercenter/account/screens/ZQGameOverView.h"
#include "usercenter/account/session/OrderNumbers.h"
#include "usercenter/account/session/RequestParameters.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/account/ui/ZQBaseNav.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/pay/screens/ZQPayAmounts.h"
#include "usercenter/pay/screens/ZQPayScreenGeometry.h"

namespace {

std::string textOf(const ns::Value& value) { return ValueText::textOfValue(value); }

void setLabelText(const std::weak_ptr<ui::Label>& label, const std::string& text) {
  if (auto l = label.lock()) l->setText(text);
}

void collapse(const std::weak_ptr<ui::LayoutConstraint>& height) {
  if (auto constraint = height.lock()) constraint->setConstant(0);
}

// The screen the pay center is presented from: the front-most screen of the top window. The login
// window is passing by (it closes itself right after a login, taking what it presents with it), and
// a screen whose view is off the window (covered by a full-screen screen that is just leaving)
// cannot present, so such windows are passed over for the next one down.
ui::ViewControllerRef presentingController() {
  auto usable = [](const ui::WindowRef& window) -> ui::ViewControllerRef {
    auto root = window ? window->rootViewController() : nullptr;
    if (!root || CXRWindowManager::isLoginWindow(window)) return nullptr;
    auto front = root;
    while (front->presentedViewController() && !front->presentedViewController()->isBeingDismissed())
      front = front->presentedViewController();
    return front->isViewLoaded() && front->view()->window() ? front : nullptr;
  };
  auto top = CXRWindowManager::topWindow();
  if (auto front = usable(top)) return front;
  const cg::Rect screen = ui::Screen::mainScreen()->bounds();
  auto windows = ui::Application::sharedApplication()->windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if ((*it)->isHidden() || (*it)->bounds() != screen) continue;
    if (auto front = usable(*it)) return front;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<ZQNewPayVC> ZQNewPayVC::openPayVC() {
  UI_ASSERT_MAIN();
  // The screens say which pay centre is open, and hold it while they show it: nothing else keeps
  // a copy that could outlive them or disagree with them.
  for (const auto& window : ui::Application::sharedApplication()->windows()) {
    for (auto shown = window->rootViewController(); shown && !shown->isBeingDismissed();
         shown = shown->presentedViewController()) {
      auto nav = std::dynamic_pointer_cast<ui::NavigationController>(shown);
      if (!nav || nav->viewControllers().empty()) continue;
      if (auto pay = std::dynamic_pointer_cast<ZQNewPayVC>(nav->viewControllers().front())) return pay;
    }
  }
  return nullptr;
}

void ZQNewPayVC::loadToPayVCWithroleid(const std::string& roleId, const std::string& serviceId,
                                       const std::string& money, const std::string& cpExtend,
                                       const std::string& productName, const std::string& productDesc,
                                       const ZQLoginTie& login, ZQPaySuccessCallback success,
                                       ZQPayFailedCallback faild) {
  UI_ASSERT_MAIN();
  // One order at a time: a second entry would overwrite the open order's callbacks and amounts.
  // Said once per entry; how many were refused is said when it ends.
  if (auto open = openPayVC()) {
    if (open->entry_.refusedEntries++ == 0) ns::log("A pay center is open already; new orders are refused until it ends");
    if (faild) faild(ns::Value(kPayFailed), kEntryRefusedCode, ns::Value(money));
    return;
  }
  // An order needs the login it was asked under to last, and a game the player can see: under
  // the minors' cover nothing opens.
  const ZQSession session = login.session().value_or(ZQSession());
  const char* refusal = !session.loggedIn                      ? "the login it was asked under has ended"
                        : ZQGameOverView::isCoveringTheGame() ? "the play-time cover is up"
                                                              : nullptr;
  if (refusal) {
    ns::Log("The pay center does not open: %s", refusal);
    if (faild) faild(ns::Value(kPayFailed), kEntryRefusedCode, ns::Value(money));
    return;
  }
  if (!ZQPayAmounts::isValidAmount(money)) {
    CXRMessage::showMessage(std::string(kBadAmount));
    if (faild) faild(ns::Value(kBadAmount), kEntryRefusedCode, ns::Value(money));
    return;
  }

  auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
  auto storyboard = ui::Storyboard::storyboardWithName(kStoryboardName, bundle);
  auto controller = std::dynamic_pointer_cast<ZQNewPayVC>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier("ZQNewPayVC") : nullptr);
  auto presenter = presentingController();
  if (!controller || !presenter) {
    ns::log("The pay center could not be shown");
    if (faild) faild(ns::Value(kPayFailed), kEntryRefusedCode, ns::Value(money));
    return;
  }
  // A screen still leaving (the last pay center sliding out) keeps its presenter busy: nothing
  // could be shown over it now, and the order must not wait unseen.
  if (presenter->presentedViewController()) {
    ns::log("The screen before is still leaving; the new order is refused");
    if (faild) faild(ns::Value(kPayFailed), kEntryRefusedCode, ns::Value(money));
    return;
  }

  auto& slots = controller->entry_.order;
  slots.orderRoleId = roleId;
  slots.orderServerId = serviceId;
  slots.orderMoney = money;
  slots.orderRealMoney = money;
  slots.orderVoucherMoney = money;
  slots.orderCpExtend = cpExtend;
  slots.orderProductName = productName;
  slots.orderProductDesc = productDesc;
  slots.orderSuccessBlock = std::move(success);
  slots.orderFailedBlock = std::move(faild);
  slots.orderCouponId.reset();

  // The entry belongs to the login it was asked under, whatever happens later; its end ends it.
  controller->entry_.orderNumber = OrderNumbers::getOrderNumber();
  controller->entry_.login = login;
  std::weak_ptr<ZQNewPayVC> weakController = controller;
  controller->entry_.loginWatch = login.whenEnded([weakController] {
    if (auto entry = weakController.lock()) entry->handle(ZQPayEntry::Event::AccountEnded);
  });
  controller->entry_.userName = session.userName;
  controller->entry_.subUserName = session.subUserName;
  ZQFloatingBallOwner::shared().opened(ZQFloatingBallOwner::Screen::PayCentre);
  auto nav = ZQBaseNav::withRootViewController(controller);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
  presenter->presentViewController(nav, true);
}

ZQNewPayVC::~ZQNewPayVC() {
  if (timer_) timer_->cancel();
  if (leaveDeadline_) leaveDeadline_->cancel();
  if (activeObserver_) ns::NotificationCenter::defaultCenter().removeObserver(activeObserver_.get());
}

void ZQNewPayVC::viewDidLoad() {
  ZQBaseVC::viewDidLoad();
  const double margin = ZQPayScreenGeometry::isNotchedLandscape() ? 30 : 15;
  if (auto c = infoLeft.lock()) c->setConstant(margin);
  if (auto c = typeLeft.lock()) c->setConstant(margin);
  SetBarTitleViewWithTitle(kTitle, ui::imageNamed(SdkBundlePaths::getImagePath("zqr_pay_titleIcon")));
  discount_ = ZQPayAmounts::kNoDiscount;
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  activeObserver_ = ns::NotificationCenter::defaultCenter().addObserverForName(
      ui::UIApplicationDidBecomeActiveNotification, nullptr, nullptr, [weakSelf](const ns::Notification&) {
        if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::AppActive);
      });
  initUI();
  loadData();
}

void ZQNewPayVC::viewWillLayoutSubviews() {
  ZQBaseVC::viewWillLayoutSubviews();
  auto scroll = scrollView.lock();
  if (!scroll) return;
  const cg::Rect bounds = view()->bounds();
  const double top = ZQPayScreenGeometry::topBarsHeight(*this);
  scroll->setFrame(cg::Rect(bounds.minX(), bounds.minY() + top, bounds.size.width, std::max(0.0, bounds.size.height - top)));
}

void ZQNewPayVC::initUI() {
  auto& slots = entry_.order;
  setLabelText(productNameL, slots.orderProductName);
  slots.orderRealMoney = ZQPayAmounts::afterDiscount(slots.orderMoney, discount_);
  setLabelText(realMoneyL, ns::format("%@元", *slots.orderRealMoney));
  setLabelText(discountL, ZQPayAmounts::discountText(discount_));
  if (auto label = moneyL.lock()) {
    const std::string text = ns::format("%@元", slots.orderMoney);
    label->setAttributedText(ns::Dictionary{{"string", text}, {"NSStrikethroughStyle", 1}});
  }
}

void ZQNewPayVC::loadData() {
  GAMEHOST_ASSERT_MAIN("pay centre");
  removeHud();
  hud_ = sd_QVProgressHUD::showHUDAddedTo(CXRWindowManager::topWindow(), true);
  if (hud_) {
    hud_->backgroundView()->setStyle(sd_QVBackgroundStyleSolidColor);
    hud_->backgroundView()->setColor(ui::Color::colorWithWhite(0, 0.1));
  }
  auto store = ShareVale::sharedInstance();
  ns::Dictionary parameters;
  NSMutableDictionaryHTTP::setObjectForField(parameters, ns::Value(entry_.userName), "zz");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->appID(), "z");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->gameID(), "b");
  NSMutableDictionaryHTTP::setObjectForField(parameters, store->chanelid(), "bb");
  NSMutableDictionaryHTTP::setObjectForField(parameters, ns::Value("ios"), "os");
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  NetWorkManager::sharedInstance()->POST(
      UserCenterEndpoints::url(UserCenterEndpoint::PayWays), ns::Value(parameters),
      [weakSelf](const ns::Value& reply) {
        if (auto self = weakSelf.lock()) self->readPayWays(reply);
      },
      [weakSelf](const ns::ErrorRef&) {
        if (auto self = weakSelf.lock()) self->offerNoWay();
      });
}

void ZQNewPayVC::readPayWays(const ns::Value& reply) {
  ns::Log("支付方式 = %@", reply);
  // Only a list that was read offers ways, and only the ways it names: a refusal (a code of -9,
  // or 0 with "暂无支付方式"), an answer that cannot be read or a list of no known way offers none.
  if (!reply.isDictionary() || reply["djq"].isNull()) return offerNoWay();
  if (!UserCenterReply::isCodeSuccess(reply)) {
    if (auto message = CXRMessage::messageText(reply["msg"])) CXRMessage::showMessage(message);
    return offerNoWay();
  }
  auto data = reply["data"].array();
  if (!data) {
    CXRMessage::showMessage(std::string(kBadData));
    return offerNoWay();
  }
  ways_ = ZQPayWays::fromList(*data);
  if (ways_.state() != ZQPayWays::State::Offered) return offerNoWay();

  // The preselected way and the rows offered read "z" alike, as a code: a way that is not wholly
  // one ("3abc") is none, and so is never preselected as a row the list did not offer.
  firstSelected_ = ways_.firstWay() > 0 ? static_cast<unsigned long>(ways_.firstWay()) : None;

  auto store = ShareVale::sharedInstance();
  const ns::Value ttb = reply["ttb"];
  if (textOf(store->ptbValue()) != textOf(ttb) || store->ptbValue().isNil() != ttb.isNil()) store->setPtbValue(ttb);
  setLabelText(remainPtbL, ns::format("（余额:%@平台币）", ttb));
  // A voucher balance that is no amount shows as none.
  setLabelText(remainDjqL, ns::format("（余额:%@元）", ns::answerAmount(reply["djq"]).value_or(ns::Money()).text()));
  discount_ = ZQPayAmounts::discountOf(reply["discount"]);
  isAPayTwo_ = ways_.walletAppSecondKind();
  isWxpayTwo_ = ways_.weChatSecondKind();
  collapseRowsNotOffered();
  initUI();
  setPayStyle(firstSelected_);
  removeHud();
}

void ZQNewPayVC::offerNoWay() {
  ns::log("Pay center: no pay way is offered; only leaving is left");
  ways_ = ZQPayWays::none();
  firstSelected_ = None;
  payStyle_ = None;
  collapseRowsNotOffered();
  removeHud();
}

void ZQNewPayVC::collapseRowsNotOffered() {
  // Which visible row each height belongs to is the layout file's choice.
  if (!ways_.offers(WxH5)) collapse(ptbViewH);
  if (!ways_.offers(WalletH5)) collapse(apayViewH);
  if (!ways_.offers(Coins)) collapse(wxViewH);
  if (!ways_.offers(Voucher)) collapse(djqViewH);
  if (!ways_.offers(WalletApp)) collapse(GFAPayViewH);
  if (!ways_.offers(OfficialWx)) collapse(GFWxViewH);
}

void ZQNewPayVC::removeHud() {
  if (!hud_) return;
  hud_->hideAnimated(true);
  hud_ = nullptr;
}

void ZQNewPayVC::selectStyle(unsigned long style, const char* label) {
  ns::log(label);
  // A row the list did not offer (collapsed, or none read yet) chooses nothing.
  if (!ways_.offers(static_cast<std::int64_t>(style))) {
    ns::Log("Pay center: %s is not offered", label);
    return;
  }
  setPayStyle(style);
}

void ZQNewPayVC::setPayStyle(unsigned long style) {
  payStyle_ = style;
  std::weak_ptr<ui::Button> button;
  switch (style) {
    case WxH5: button = wxIconBtn; break;
    case WalletH5: button = apayIconBtn; break;
    case Coins: button = ptbIconBtn; break;
    case Voucher: button = djqIconBtn; break;
    case WalletApp: button = GFAPayIconBtn; break;
    case OfficialWx: button = GFWxIconBtn; break;
    default: return;
  }
  setPayViewWithPayStyle(style, button.lock());
}

std::string ZQNewPayVC::realMoneyText(unsigned long style) const {
  const auto& slots = entry_.order;
  if (style == Coins) return ns::format("%ld平台币", ZQPayAmounts::coins(slots.orderRealMoney.value_or("0")));
  if (style == Voucher) return ns::format("%@元", slots.orderVoucherMoney.value_or("0"));
  return ns::format("%@元", slots.orderRealMoney.value_or("0"));
}

void ZQNewPayVC::setPayViewWithPayStyle(unsigned long style, const ui::ButtonRef& currentBtn) {
  auto previous = selectedIconBtn_.lock();
  if (currentBtn && previous == currentBtn) return;
  setLabelText(realMoneyL, realMoneyText(style));
  setLabelText(discountL, style == Voucher ? std::string() : ZQPayAmounts::discountText(discount_));
  if (currentBtn) currentBtn->setSelected(true);
  if (previous && previous != currentBtn) previous->setSelected(false);
  selectedIconBtn_ = currentBtn;
}

void ZQNewPayVC::setPayButtonEnabled(bool enabled) {
  if (auto button = payBtn.lock()) button->setEnabled(enabled);
}

ZQPayOrder ZQNewPayVC::orderArguments() {
  const auto& slots = entry_.order;
  ZQPayOrder order;
  order.money = slots.orderMoney;
  order.realMoney = slots.orderRealMoney ? ns::Value(*slots.orderRealMoney) : ns::Value();
  order.cid = slots.orderCouponId ? ns::Value(*slots.orderCouponId) : ns::Value();
  // One number per entry: a second try of this order is the same order to the server. The
  // merchant number is new on every try.
  order.orderNumber = entry_.orderNumber;
  order.tryNumber = OrderNumbers::getOrderNumber();
  order.userName = entry_.userName;
  order.subUserName = entry_.subUserName;
  order.discount = ZQPayAmounts::discountOperand(discount_);
  order.roleId = slots.orderRoleId;
  order.serverId = slots.orderServerId;
  order.productName = slots.orderProductName;
  order.productDesc = slots.orderProductDesc;
  order.cpExtend = slots.orderCpExtend;
  return order;
}

void ZQNewPayVC::doPay() {
  if (!ways_.offers(static_cast<std::int64_t>(payStyle_))) {
    ns::log("No pay way the list offered is chosen; the pay button changes nothing");
    return;
  }
  handle(ZQPayEntry::Event::PayTap);
}

void ZQNewPayVC::startOrder() {
  switch (payStyle_) {
    case WxH5: goToPayWithType("wx", "微信支付"); return;
    case WalletH5: goToPayWithType("wlt", "钱包支付"); return;
    case WalletApp: goToAPayAppPay(); return;
    case OfficialWx: goToGFWxPay(); return;
    default: break;
  }
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  auto paid = [weakSelf](const ns::Value& message) {
    EventDetail detail;
    detail.message = textOf(message);
    if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::OrderPaid, detail);
  };
  auto refused = [weakSelf](const ns::Value& message, const ns::Value&) {
    EventDetail detail;
    detail.toast = CXRMessage::messageText(message);
    detail.message = textOf(message);
    // The server's refusal is the pay centre's own code, whatever the server coded it: its code
    // could be one the pay centre gives its own meaning (23, an unknown outcome).
    detail.code = kRefusedCode;
    if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::OrderRefused, detail);
  };
  auto unknown = [weakSelf] {
    if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::OrderLost);
  };
  const auto& slots = entry_.order;
  if (payStyle_ == Coins) {
    ZQPayOrder order = orderArguments();
    order.money = ns::format("%ld", ZQPayAmounts::coins(slots.orderMoney));
    order.realMoney = ns::format("%ld", ZQPayAmounts::coins(slots.orderRealMoney.value_or("0")));
    doPtbPayWithMoney(order, [paid](const std::shared_ptr<PtbPay>& reply) { paid(reply->mesage); }, refused, unknown);
  } else {
    ZQPayOrder order = orderArguments();
    order.realMoney = slots.orderVoucherMoney ? ns::Value(*slots.orderVoucherMoney) : ns::Value();
    order.discount = ns::Value();
    doDjqPayWithMoney(order, [paid](const std::shared_ptr<DiscountPayWay>& reply) { paid(reply->mesage); }, refused,
                      unknown);
  }
}

std::function<void()> ZQNewPayVC::outcomeReport(bool success, const std::string& message, long code) {
  ns::Log("Pay center: order %@ ends as %@ (%@ %ld)", entry_.orderNumber, std::string(success ? "paid" : "unpaid"), message, code);
  // The order's callbacks and amount as they are now: the game may start its next order from the
  // callback, and a report made after the screen has gone must not reach that next order.
  const auto& slots = entry_.order;
  std::string money = slots.orderMoney;
  if (success) {
    auto block = slots.orderSuccessBlock;
    return [block, message, money] {
      if (block) block(ns::Value(message), ns::Value(money));
    };
  }
  auto block = slots.orderFailedBlock;
  return [block, message, code, money] {
    if (block) block(ns::Value(message), code, ns::Value(money));
  };
}


void ZQNewPayVC::popAction() { handle(ZQPayEntry::Event::Back); }

void ZQNewPayVC::releaseBall() {
  if (ballReleased_) return;
  ballReleased_ = true;
  ZQFloatingBallOwner::shared().closed(ZQFloatingBallOwner::Screen::PayCentre);
}

void ZQNewPayVC::leaveScreen() {
  if (offScreen_ || closed_) return;
  offScreen_ = true;
  settling_ = sharedFromThis<ZQNewPayVC>();
  ns::Log("Pay center: order %@ settles off screen", entry_.orderNumber);
  hiddenLeftBtn();
  removeHud();
  if (coverView_) coverView_->removeFromSuperview();
  releaseBall();
  // The whole navigation leaves, with the pushed page and the coupon picker over it.
  ZQBaseVC::dismissNavigationThen(nullptr);
}

void ZQNewPayVC::close(std::function<void()> closed) {
  if (closed_) {
    if (closed) closed();
    return;
  }
  // Only the table moves the entry: every action that closes leads to Closed, set before it runs.
  closed_ = true;
  if (entry_.refusedEntries > 1)
    ns::Log("%lu orders were refused while the pay center was open", entry_.refusedEntries);
  hiddenLeftBtn();
  removeHud();
  // A poll still running would find nothing to update.
  pause();
  cancelQuestion();
  // The wallet's later word goes nowhere: the try ends with its entry.
  entry_.walletTry = nullptr;
  if (leaveDeadline_) leaveDeadline_->cancel();
  leaveDeadline_ = nullptr;
  if (coverView_) coverView_->removeFromSuperview();
  entry_.loginWatch = nullptr;
  releaseBall();
  if (offScreen_) {
    // Off screen already: the report goes now, and nothing keeps the entry any more.
    auto self = std::exchange(settling_, nullptr);
    if (closed) closed();
    return;
  }
  // The whole navigation leaves, the pay page pushed on it included: nothing of an ended entry
  // stays on screen.
  ZQBaseVC::dismissNavigationThen(std::move(closed));
}

OBJC_REGISTER(ZQNewPayVC, ZQBaseVC) {
  cls.property("productNameL", &ZQNewPayVC::productNameL);
  cls.property("moneyL", &ZQNewPayVC::moneyL);
  cls.property("realMoneyL", &ZQNewPayVC::realMoneyL);
  cls.property("discountL", &ZQNewPayVC::discountL);
  cls.property("remainPtbL", &ZQNewPayVC::remainPtbL);
  cls.property("remainDjqL", &ZQNewPayVC::remainDjqL);
  cls.property("apayIconBtn", &ZQNewPayVC::apayIconBtn);
  cls.property("GFAPayIconBtn", &ZQNewPayVC::GFAPayIconBtn);
  cls.property("wxIconBtn", &ZQNewPayVC::wxIconBtn);
  cls.property("GFWxIconBtn", &ZQNewPayVC::GFWxIconBtn);
  cls.property("ptbIconBtn", &ZQNewPayVC::ptbIconBtn);
  cls.property("djqIconBtn", &ZQNewPayVC::djqIconBtn);
  cls.property("scrollView", &ZQNewPayVC::scrollView);
  cls.property("payBtn", &ZQNewPayVC::payBtn);
  cls.property("couponsBtn", &ZQNewPayVC::couponsBtn);
  cls.property("apayViewH", &ZQNewPayVC::apayViewH);
  cls.property("GFAPayViewH", &ZQNewPayVC::GFAPayViewH);
  cls.property("wxViewH", &ZQNewPayVC::wxViewH);
  cls.property("GFWxViewH", &ZQNewPayVC::GFWxViewH);
  cls.property("ptbViewH", &ZQNewPayVC::ptbViewH);
  cls.property("djqViewH", &ZQNewPayVC::djqViewH);
  cls.property("infoLeft", &ZQNewPayVC::infoLeft);
  cls.property("typeLeft", &ZQNewPayVC::typeLeft);
}

UI_METHODS(ZQNewPayVC) {
  methods.add("doWXPay", &ZQNewPayVC::doWXPay);
  methods.add("doAPay", &ZQNewPayVC::doAPay);
  methods.add("doPtbPay", &ZQNewPayVC::doPtbPay);
  methods.add("doDjqPay", &ZQNewPayVC::doDjqPay);
  methods.add("doGFAPay", &ZQNewPayVC::doGFAPay);
  methods.add("doGFWxPay", &ZQNewPayVC::doGFWxPay);
  methods.add("doPay:", &ZQNewPayVC::doPay);
  methods.add("goToCoupons:", &ZQNewPayVC::goToCoupons);
}

// The facade reaches the pay center through its neighbour slot.
OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 62, "ZQNewPayVC loadToPayVCWithroleid") {
  UserCenterNeighbours::loadToPayVC().exchange(
      [](const std::string& roleId, const std::string& serviceId, const std::string& money, const std::string& cpExtend,
         const std::string& productName, const std::string& productDesc, const ZQLoginTie& login,
         ZQPaySuccessCallback success, ZQPayFailedCallback failed) {
        ZQNewPayVC::loadToPayVCWithroleid(roleId, serviceId, money, cpExtend, productName, productDesc, login,
                                          std::move(success), std::move(failed));
      });
  UserCenterNeighbours::coverPayCenter().exchange([] { ZQNewPayVC::coverEntry(); });
}
