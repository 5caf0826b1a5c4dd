// Doubles for the screens and libraries beside the account side (login window, toast, pay
// center, floating ball, wallet bridge, payment client): while one lives, every neighbour slot
// records its calls here; the previous functions come back when it goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "usercenter/account/session/UserCenterNeighbours.h"

namespace uctest {

// Keeps both callbacks so a test can finish or fail the payment afterwards by invoking them.
struct PayCenterCall {
  std::string roleId, serviceId, money, cpExtend, productName, productDesc;
  ZQPaySuccessCallback success;
  ZQPayFailedCallback failed;
};

// Like the login window's doubles, every lambda captures this, and each private member holds the
// displaced function until the destructor restores it.
class NeighbourDoubles {
 public:
  NeighbourDoubles() {
    // The callbacks are stored, not run; a later call overwrites them, so only the latest pair can
    // be invoked.
    loginVC_ = UserCenterNeighbours::loadAlterLoginVC().exchange([this](ZQLoginSuccessCallback s, ZQLoginFailedCallback f) {
      events.push_back("loadAlterLoginVC");
      loginSuccess = std::move(s);
      loginFailed = std::move(f);
    });
    // Messages go only to toasts, never to events, so their order against the other calls is not
    // recorded.
    message_ = UserCenterNeighbours::showMessage().exchange([this](const std::string& text) { toasts.push_back(text); });
    // The ZQLoginTie argument is accepted and ignored.
    pay_ = UserCenterNeighbours::loadToPayVC().exchange(
        [this](const std::string& roleId, const std::string& serviceId, const std::string& money,
               const std::string& cpExtend, const std::string& productName, const std::string& productDesc,
               const ZQLoginTie&, ZQPaySuccessCallback s, ZQPayFailedCallback f) {
          events.push_back("loadToPayVC");
          payCalls.push_back({roleId, serviceId, money, cpExtend, productName, productDesc, std::move(s), std::move(f)});
        });
    hide_ = UserCenterNeighbours::hideHelperBtn().exchange([this] { events.push_back("hide"); });
    // Answers whatever setHelperBtnTimer stored last: setTimer(t), then timer, returns t; after
    // setTimer(none) it returns null.
    timer_ = UserCenterNeighbours::helperBtnTimer().exchange([this] {
      events.push_back("timer");
      return ballTimer;
    });
    setTimer_ = UserCenterNeighbours::setHelperBtnTimer().exchange([this](dispatch::TimerSourceRef timer) {
      events.push_back(timer ? "setTimer(timer)" : "setTimer(none)");
      ballTimer = std::move(timer);
    });
    // The callback runs before this call returns, with walletResult as it stands at that moment,
    // so a test changes walletResult first to play another answer. A null URL is stored as an
    // empty string; a null callback is skipped.
    process_ = UserCenterNeighbours::processOrderWithPaymentResult().exchange(
        [this](const ns::URLRef& url, std::function<void(const ns::Value&)> callback) {
          events.push_back("processOrderWithPaymentResult");
          processedURLs.push_back(url ? url->absoluteString() : "");
          if (callback) callback(walletResult);
        });
    result_ = UserCenterNeighbours::setAPayResultDic().exchange([this](const ns::Value& result) {
      events.push_back("setAPayResultDic");
      payResults.push_back(result);
    });
  }

  // hideHelperBtn is also swapped by LoginNeighbourDoubles, so when both live at once they must
  // end in reverse order of creation.
  ~NeighbourDoubles() {
    UserCenterNeighbours::loadAlterLoginVC().exchange(loginVC_);
    UserCenterNeighbours::showMessage().exchange(message_);
    UserCenterNeighbours::loadToPayVC().exchange(pay_);
    UserCenterNeighbours::hideHelperBtn().exchange(hide_);
    UserCenterNeighbours::helperBtnTimer().exchange(timer_);
    UserCenterNeighbours::setHelperBtnTimer().exchange(setTimer_);
    UserCenterNeighbours::processOrderWithPaymentResult().exchange(process_);
    UserCenterNeighbours::setAPayResultDic().exchange(result_);
  }

  NeighbourDoubles(const NeighbourDoubles&) = delete;
  NeighbourDoubles& operator=(const NeighbourDoubles&) = delete;

  std::vector<std::string> events;
  std::vector<std::string> toasts;
  ZQLoginSuccessCallback loginSuccess;
  ZQLoginFailedCallback loginFailed;
  std::vector<PayCenterCall> payCalls;
  dispatch::TimerSourceRef ballTimer;
  std::vector<std::string> processedURLs;
  // Handed unchanged to every processOrderWithPaymentResult callback until a test replaces it.
  ns::Value walletResult = ns::Dictionary{{"resultStatus", "9000"}, {"memo", ""}, {"result", "ok"}};
  std::vector<ns::Value> payResults;

 private:
  std::function<UserCenterNeighbours::LoadAlterLoginVC> loginVC_;
  std::function<UserCenterNeighbours::ShowMessage> message_;
  std::function<UserCenterNeighbours::LoadToPayVC> pay_;
  std::function<UserCenterNeighbours::HideHelperBtn> hide_;
  std::function<UserCenterNeighbours::HelperBtnTimer> timer_;
  std::function<UserCenterNeighbours::SetHelperBtnTimer> setTimer_;
  std::function<UserCenterNeighbours::ProcessOrderWithPaymentResult> process_;
  std::function<UserCenterNeighbours::SetAPayResultDic> result_;
};

}  // namespace uctest
