// The pay center's web and wallet orders: the H5 and official WeChat pages, the wallet app order
// and the free order. Their answers are events of the entry (ZQNewPayVCEntry.cpp).
#include "platform/core/Log.h"
#include "platform/ui/NavigationController.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"
#include "usercenter/pay/screens/ZQWebPayVC.h"
#include "usercenter/pay/wallet/ZQPayPlug.h"

namespace {

// The page an order answered with, as the entry's event.
std::function<void(const std::shared_ptr<NotifyServer>&)> pageOrdered(std::weak_ptr<ZQNewPayVC> weakSelf,
                                                                      const std::string& title, bool official) {
  // The detail is filled before the pay center is looked up, and it is dropped if the center is
  // gone. Under Action::OpenPage, `run` passes its address, title and official flag on to
  // pushPage.
  return [weakSelf, title, official](const std::shared_ptr<NotifyServer>& order) {
    ZQNewPayVC::EventDetail detail;
    detail.address = ValueText::textOfValue(order->url);
    detail.title = title;
    detail.official = official;
    if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::PageOrdered, detail);
  };
}

}  // namespace

// Each of the three answers (page, refusal, lost order) holds the pay center only weakly, so an
// answer that arrives after the center is freed changes nothing. H5 pages are never marked
// official.
void ZQNewPayVC::goToPayWithType(const std::string& type, const std::string& title) {
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  doH5PayWithMoney(
      orderArguments(), type, pageOrdered(weakSelf, title, false),
      [weakSelf](const OrderRefusal& refusal) {
        if (auto self = weakSelf.lock()) self->orderRefused(refusal);
      },
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::OrderLost);
      });
}

// The title is fixed and the page is marked official, so pushPage sets isGFWXH5 on it. isWxpayTwo_
// only picks which endpoint the order goes to.
void ZQNewPayVC::goToGFWxPay() {
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  const std::string path = UserCenterEndpoints::value(isWxpayTwo_ ? UserCenterEndpoint::WxH5OtherPay
                                                                  : UserCenterEndpoint::WxH5Pay);
  doWxPayWithMoney(
      orderArguments(), path, pageOrdered(weakSelf, "微信支付", true),
      [weakSelf](const OrderRefusal& refusal) {
        if (auto self = weakSelf.lock()) self->orderRefused(refusal);
      },
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::OrderLost);
      });
}

// The wallet's order info becomes WalletOrdered with detail.wallet. Under Action::HandToWallet,
// `run` passes that same info to handToWallet.
void ZQNewPayVC::goToAPayAppPay() {
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  const std::string path = UserCenterEndpoints::value(isAPayTwo_ ? UserCenterEndpoint::WalletAppOtherPay
                                                                 : UserCenterEndpoint::WalletAppPay);
  doAPayAppPayWithMoney(
      orderArguments(), path,
      [weakSelf](const std::shared_ptr<APayInfo>& info) {
        EventDetail detail;
        detail.wallet = info;
        if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::WalletOrdered, detail);
      },
      [weakSelf](const OrderRefusal& refusal) {
        if (auto self = weakSelf.lock()) self->orderRefused(refusal);
      },
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->handle(ZQPayEntry::Event::OrderLost);
      });
}

// A free order goes on with no detail. A refusal carries the server's text only as the toast, with
// kOrderRefused and kRefusedCode as its message and code. EndWithRefusal and KeepRefusal store
// those two as entry_.lastRefusal.
void ZQNewPayVC::orderRefused(const OrderRefusal& refusal) {
  // Only the answer's code makes an order free; a refusal's message is only shown.
  if (refusal.freeOrder) return handle(ZQPayEntry::Event::OrderFree);
  EventDetail detail;
  detail.toast = CXRMessage::messageText(refusal.message);
  detail.message = kOrderRefused;
  detail.code = kRefusedCode;
  handle(ZQPayEntry::Event::OrderRefused, detail);
}

void ZQNewPayVC::handToWallet(const std::shared_ptr<APayInfo>& info) {
  // The try is the entry's: a result of a try the entry has let go reaches nobody.
  auto attempt = std::make_shared<ZQWalletTry>();
  attempt->apayInfo = info;
  attempt->payWay = ZQPayPlug::kWalletApp;
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  std::weak_ptr<ZQWalletTry> weakTry = attempt;
  attempt->block = [weakSelf, weakTry](unsigned long, const std::string& message, const ns::ErrorRef& error) {
    auto self = weakSelf.lock();
    auto held = weakTry.lock();
    // ShowPaidCard and LeaveAsking set entry_.walletTry to null. After that, and after any newer
    // try, an older try's result fails this comparison and is only logged.
    if (!self || !held || self->entry_.walletTry != held)
      return ns::log("A wallet result for a try that is no longer out changes nothing");
    EventDetail detail;
    detail.message = message;
    detail.error = error;
    // Only errors ZQPayPlug::isRefusal accepts count as WalletRefused. Any other result, with or
    // without an error, becomes WalletClaimed.
    self->handle(ZQPayPlug::isRefusal(error) ? ZQPayEntry::Event::WalletRefused : ZQPayEntry::Event::WalletClaimed,
                 detail);
  };
  // The try is stored before doPay, so a result delivered during doPay already matches
  // entry_.walletTry.
  entry_.walletTry = attempt;
  ZQPayPlug::sharedInstance()->doPay(attempt);
}

// Without a navigation controller no page is pushed, and no PageReturn will follow.
void ZQNewPayVC::pushPage(const std::string& address, const std::string& title, bool official) {
  auto nav = navigationController();
  if (!nav) return;
  auto page = std::make_shared<ZQWebPayVC>();
  page->url = address;
  page->isGFWXH5 = official;
  // The base class's setTitle is named directly, so any setTitle of ZQWebPayVC is not the one
  // called.
  page->ui::ViewController::setTitle(title);
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  page->webViewCallBack = [weakSelf](const std::shared_ptr<ZQWebPayVC>& shown) {
    if (auto self = weakSelf.lock()) self->returnFromPage(shown);
  };
  nav->pushViewController(page, true);
}

void ZQNewPayVC::returnFromPage(const std::shared_ptr<ZQWebPayVC>&) { handle(ZQPayEntry::Event::PageReturn); }

// Only a web page on top is popped. When AwaitServer and RestartPoll call this before the waiting
// card, the pay center's own screen stays.
void ZQNewPayVC::popPage() {
  auto nav = navigationController();
  if (!nav || nav->viewControllers().empty()) return;
  if (std::dynamic_pointer_cast<ZQWebPayVC>(nav->viewControllers().back())) nav->popViewControllerAnimated(true);
}

// This shows the paid card without going through handle, so the entry's phase is left as it is.
void ZQNewPayVC::payWithFree() { showCard(nullptr, kPaid); }
