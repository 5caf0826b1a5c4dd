// The pay center's web and wallet orders: the H5 and official WeChat pages, the wallet app order
// and the free order.
#include "platform/core/Log.h"
#include "platform/ui/NavigationController.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/session/NSStringURLEncode.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"
#include "usercenter/pay/screens/ZQWebPayVC.h"
#include "usercenter/pay/wallet/ZQPayPlug.h"

void ZQNewPayVC::goToPayWithType(const std::string& type, const std::string& title) {
  setPayButtonEnabled(false);
  orderRequestOut_ = true;
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  doH5PayWithMoney(
      orderArguments(), type,
      [weakSelf, title](const std::shared_ptr<NotifyServer>& order) {
        if (auto self = weakSelf.lock()) {
          self->orderRequestOut_ = false;
          self->pushPage(NSStringURLEncode::textOfValue(order->url), title, false);
        }
      },
      [weakSelf](const ns::Value& message) {
        if (auto self = weakSelf.lock()) self->orderRefused(message);
      },
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->outcomeUnknown();
      });
}

void ZQNewPayVC::goToGFWxPay() {
  setPayButtonEnabled(false);
  orderRequestOut_ = true;
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  const std::string path = UserCenterEndpoints::value(isWxpayTwo_ ? UserCenterEndpoint::WxH5OtherPay
                                                                  : UserCenterEndpoint::WxH5Pay);
  doWxPayWithMoney(
      orderArguments(), path,
      [weakSelf](const std::shared_ptr<NotifyServer>& order) {
        if (auto self = weakSelf.lock()) {
          self->orderRequestOut_ = false;
          self->pushPage(NSStringURLEncode::textOfValue(order->url), "微信支付", true);
        }
      },
      [weakSelf](const ns::Value& message) {
        if (auto self = weakSelf.lock()) self->orderRefused(message);
      },
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->outcomeUnknown();
      });
}

void ZQNewPayVC::goToAPayAppPay() {
  setPayButtonEnabled(false);
  orderRequestOut_ = true;
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  const std::string path = UserCenterEndpoints::value(isAPayTwo_ ? UserCenterEndpoint::WalletAppOtherPay
                                                                 : UserCenterEndpoint::WalletAppPay);
  doAPayAppPayWithMoney(
      orderArguments(), path,
      [weakSelf](const std::shared_ptr<APayInfo>& info) {
        auto owner = weakSelf.lock();
        if (!owner) return;
        owner->orderRequestOut_ = false;
        auto plug = ZQPayPlug::sharedInstance();
        plug->setApayInfo(info);
        plug->setPayWay(ZQPayPlug::kWalletApp);
        const unsigned long attempt = ++owner->walletAttempts_;
        owner->walletAttempt_ = attempt;
        owner->walletAnswered_ = false;
        plug->doPay([weakSelf, attempt](unsigned long, const std::string& message, const ns::ErrorRef& error) {
          auto self = weakSelf.lock();
          if (!self) return ns::log("A wallet result came for a pay center that has gone; it changes nothing");
          self->walletResult(attempt, message, error);
        });
      },
      [weakSelf](const ns::Value& message) {
        if (auto self = weakSelf.lock()) self->orderRefused(message);
      },
      [weakSelf] {
        if (auto self = weakSelf.lock()) self->outcomeUnknown();
      });
}

void ZQNewPayVC::orderRefused(const ns::Value& message) {
  orderRequestOut_ = false;
  if (NSStringURLEncode::textOfValue(message) == kFreeOrder) {
    setPayButtonEnabled(true);
    payWithFree();
    return;
  }
  attemptRefused(CXRMessage::messageText(message), kOrderRefused, kRefusedCode);
}

void ZQNewPayVC::walletResult(unsigned long attempt, const std::string& message, const ns::ErrorRef& error) {
  if (closed_ || leaving_ || attempt != walletAttempt_) {
    ns::log("A wallet result for a try that is no longer out changes nothing");
    return;
  }
  walletAnswered_ = true;
  if (ZQPayPlug::isRefusal(error)) {
    walletAttempt_ = 0;
    showCard(error, message);
    return;
  }
  // Anything else is only the wallet's word: the server's confirmation decides.
  showWaitingCard();
  loadTimer();
}

void ZQNewPayVC::becameActive() {
  if (closed_ || leaving_ || !walletAttempt_ || walletAnswered_) return;
  awaitServer("Back from the wallet without its result");
}

void ZQNewPayVC::awaitServer(const char* why) {
  ns::log(std::string(why) + "; the server is asked about the order");
  walletAnswered_ = true;
  showWaitingCard();
  loadTimer();
}

void ZQNewPayVC::pushPage(const std::string& address, const std::string& title, bool official) {
  auto nav = navigationController();
  if (!nav) return;
  auto page = std::make_shared<ZQWebPayVC>();
  page->url = address;
  page->isGFWXH5 = official;
  page->ui::ViewController::setTitle(title);
  std::weak_ptr<ZQNewPayVC> weakSelf = sharedFromThis<ZQNewPayVC>();
  page->webViewCallBack = [weakSelf](const std::shared_ptr<ZQWebPayVC>& shown) {
    if (auto self = weakSelf.lock()) self->returnFromPage(shown);
  };
  nav->pushViewController(page, true);
}

void ZQNewPayVC::returnFromPage(const std::shared_ptr<ZQWebPayVC>& page) {
  if (closed_) return;
  setPayButtonEnabled(true);
  if (auto nav = navigationController(); nav && !nav->viewControllers().empty() && nav->viewControllers().back() == page)
    nav->popViewControllerAnimated(true);
  showWaitingCard();
  loadTimer();
}

void ZQNewPayVC::payWithFree() { showCard(nullptr, kPaid); }
