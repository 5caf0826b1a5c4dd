// The wallet side of the device for the pay tests: a stand-in for the payment client's two
// operations (start a payment by opening the wallet app with the order, read the wallet's
// return URL into a result dictionary), the wallet app itself ("apaymatrixbwf0cml3", which
// notifies the user-center server of a payment and returns to the host with its result) and an
// application delegate that hands open-URL requests to the user-center facade, as the host does.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PayCenterFixture.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/ZenqSDK.h"

namespace uctest {

class FacadeURLDelegate : public ui::ApplicationDelegate {
 public:
  std::optional<bool> applicationOpenURLOptions(const ui::ApplicationRef& app, const ns::URLRef& url,
                                                const ns::Dictionary& options) override {
    ZenqSDK::applicationOpenURLOptions(app, url, options);
    return true;
  }
};

class WalletDoubles {
 public:
  static constexpr const char* kWalletScheme = "apaymatrixbwf0cml3";

  explicit WalletDoubles(UserCenterPayWorld& world) : world_(world) {
    payOrder_ = UserCenterNeighbours::payOrder().exchange(
        [this](const std::string& order, const std::string& scheme, std::function<void(const ns::Value&)> callback) {
          orders.push_back(order);
          schemes.push_back(scheme);
          callbacks.push_back(callback);
          // No wallet on the device: the client answers through its own callback.
          if (callbackResult) {
            dispatch::async(dispatch::main(), [callback, result = *callbackResult] { callback(result); });
            return;
          }
          auto escaped = ns::stringByAddingPercentEncodingWithAllowedCharacters(
              order, ns::CharacterSet::URLQueryAllowedCharacterSet().removingCharactersInString("&=+"));
          auto url = ns::URL::URLWithString(std::string(kWalletScheme) + "://apayclient/?" + escaped.value_or(""));
          if (url) ui::Application::sharedApplication()->openURL(url);
        });
    process_ = UserCenterNeighbours::processOrderWithPaymentResult().exchange(
        [this](const ns::URLRef& url, std::function<void(const ns::Value&)> callback) {
          returnURLs.push_back(url ? url->absoluteString() : "");
          if (callback) callback(readReturnURL(url));
        });
    app = ui::EmulatedApps::shared().install("wallet", {kWalletScheme});
    app->setSwitchesToFront(true);
    app->setHandler([this](const ns::URLRef& url, const std::string&) {
      const std::string query = url && url->query() ? *url->query() : "";
      const std::string order = ns::stringByRemovingPercentEncoding(query).value_or("");
      if (notifiesServer && pays.value_or(status == "9000")) world_.walletPaid(order);
      std::string back = "ZenqorAPayScheme1001://safepay/?";
      const std::string escapedMemo = ns::stringByAddingPercentEncodingWithAllowedCharacters(
                                          memo, ns::CharacterSet::URLQueryAllowedCharacterSet().removingCharactersInString(";{}=&"))
                                          .value_or("");
      back += returnQuery.empty()
                  ? "resultStatus=%7B" + status + "%7D;memo=%7B" + escapedMemo + "%7D;result=%7Bok%7D"
                  : returnQuery;
      auto returnURL = ns::URL::URLWithString(back);
      // The person comes back from the wallet a moment later.
      dispatch::async(dispatch::main(), [returnURL] { ui::EmulatedApps::shared().returnToHost(returnURL); });
    });
    delegate_ = std::make_shared<FacadeURLDelegate>();
    ui::Application::sharedApplication()->setDelegate(delegate_);
  }

  ~WalletDoubles() {
    UserCenterNeighbours::payOrder().exchange(payOrder_);
    UserCenterNeighbours::processOrderWithPaymentResult().exchange(process_);
    ui::EmulatedApps::shared().uninstall(app);
  }

  WalletDoubles(const WalletDoubles&) = delete;
  WalletDoubles& operator=(const WalletDoubles&) = delete;

  // "resultStatus={…};memo={…};result={…}" of a return URL's query, as a result dictionary;
  // an empty dictionary when the query cannot be read.
  static ns::Value readReturnURL(const ns::URLRef& url) {
    ns::Dictionary result;
    const std::string query =
        url && url->query() ? ns::stringByRemovingPercentEncoding(*url->query()).value_or("") : std::string();
    std::size_t start = 0;
    while (start < query.size()) {
      std::size_t end = query.find(';', start);
      const std::string item = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const std::size_t eq = item.find('=');
      if (eq != std::string::npos && item.size() >= eq + 3 && item[eq + 1] == '{' && item.back() == '}')
        result.setObject(item.substr(eq + 2, item.size() - eq - 3), item.substr(0, eq));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return result;
  }

  std::string status = "9000";
  std::string memo;
  std::string returnQuery;  // replaces the built return query when set
  bool notifiesServer = true;
  std::optional<bool> pays;  // whether the wallet takes the payment (by default: status "9000")
  std::optional<ns::Dictionary> callbackResult;  // the client's callback answers instead of a wallet
  std::vector<std::function<void(const ns::Value&)>> callbacks;
  std::vector<std::string> orders;
  std::vector<std::string> schemes;
  std::vector<std::string> returnURLs;
  ui::EmulatedAppRef app;

 private:
  UserCenterPayWorld& world_;
  std::function<UserCenterNeighbours::PayOrder> payOrder_;
  std::function<UserCenterNeighbours::ProcessOrderWithPaymentResult> process_;
  std::shared_ptr<FacadeURLDelegate> delegate_;
};

// A pay center test with the wallet doubles in place, which ask the server about orders.
class WalletPayCenterTest : public PayCenterTest {
 protected:
  static constexpr const char* kPoll = "Pay/getUserSuccess";

  void SetUp() override {
    PayCenterTest::SetUp();
    // After the fresh application: the doubles install its delegate and the wallet app.
    wallet = std::make_unique<WalletDoubles>(world());
  }
  void TearDown() override {
    wallet.reset();
    PayCenterTest::TearDown();
  }
  std::size_t polls() { return server.exchangesFor(kPoll).size(); }

  std::unique_ptr<WalletDoubles> wallet;
};

}  // namespace uctest
