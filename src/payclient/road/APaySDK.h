// The payment provider client's single entry. The pay center hands it a server-signed order
// string and the application's return scheme; it checks the order, adds the business context,
// switches to the provider's wallet app or, without one, asks the gateway and follows its answer
// (a second wallet switch, a confirmation alert or the H5 cashier). Every request ends in one
// result dictionary for the caller's block, unless a newer order replaces it first: one order is
// paid at a time, and the gateway's late answer to a replaced one is dropped. A "resultStatus" of "9000" is the wallet's or the
// page's claim, passed on unchanged: the pay centre confirms a payment with its own server.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "payclient/views/APayAlertView.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"

class APayAuthInfo;
class APayProcessor;
class APayRoute;
namespace ui {
class Window;
}

// The caller's callback: an APayResultDic, or the url-pay result.
using APayCompletionBlock = std::function<void(const ns::Dictionary& resultDic)>;

class APaySDK : public objc::Object, public APayAlertViewDelegate {
 public:
  enum PayArea : unsigned { Mainland = 0, HongKong = 1 };

  static std::shared_ptr<APaySDK> defaultService();
  APaySDK();

  // ---- pay road ----
  void payOrder(const std::string& order, const std::string& scheme, APayCompletionBlock callback);
  void payOrder(const std::string& order, bool dynamicLaunch, const std::string& scheme, APayCompletionBlock callback);
  void payUrlOrder(const std::string& order, const std::string& scheme, APayCompletionBlock callback);
  bool payInterceptorWithUrl(const std::string& url, const std::string& scheme, APayCompletionBlock callback);
  bool checkValidityWithOrderStr(const std::optional<std::string>& order, const APayCompletionBlock& callback);
  void payWithType(const std::string& type, const std::string& order, const std::string& scheme, bool dynamicLaunch,
                   APayCompletionBlock callback);
  unsigned area4OrderStr(const std::string& order);

  // ---- authorisation (not used by this application) ----
  void auth_V2WithInfo(const std::string& info, const std::string& scheme, APayCompletionBlock callback);
  void authWithInfo(const APayAuthInfo& info, APayCompletionBlock callback);
  void processAuth_V2Result(const ns::URLRef& url, APayCompletionBlock standby);
  void processAuthResult(const ns::URLRef& url, APayCompletionBlock standby);

  // ---- results ----
  void processOrderWithPaymentResult(const ns::URLRef& url, APayCompletionBlock standby);
  void processResultUrl(const ns::URLRef& url, APayCompletionBlock callback);
  // name={value} pairs separated by ";" (the wallet's text answer); later names win.
  static ns::Dictionary dictionaryFromRegular(const std::string& text);
  void callbackWithResult(const ns::Dictionary& result);
  void callback(const APayCompletionBlock& block, const std::string& memo, const std::string& status);
  static std::optional<std::string> processTradeToken(const ns::Dictionary& result);
  static bool isNewModelResult(const std::string& text);
  static std::optional<std::string> valueFromResult(const std::string& text, const std::string& key, bool isNewModel);
  std::optional<std::string> fetchOrderInfoFromH5PayUrl(const std::string& url);

  // ---- route ----
  void handleRouteConfig(const ns::Dictionary& config, APayCompletionBlock block);
  static unsigned routeTypeWithConfig(const std::string& command);
  void alertViewClickedButtonAtIndex(const std::shared_ptr<APayAlertView>& alertView, long buttonIndex) override;

  // ---- other ----
  std::string queryTidFactor(int factor);
  void queryTid();
  void onAdapterFinished();
  // How a configuration fetch ended: its block hears exactly one of these.
  enum class ConfigFetch {
    Fetched,    // the gateway's configuration was taken
    Failed,     // the gateway or the network answered an error; the configuration stays
    Throttled,  // asked within the interval after the last fetch: nothing was sent
  };
  void fetchSdkConfigWithBlock(std::function<void(ConfigFetch outcome)> block);
  void setUrl(const std::string& url);
  std::optional<std::string> fetchTradeToken();
  bool isLogined();
  std::string currentVersion();
  void cleanData();
  void cleanInfoWhenGoPortal();
  void removeAPayObserver();

  const std::shared_ptr<APayRoute>& route() const { return route_; }
  const std::shared_ptr<APayProcessor>& processor() const { return processor_; }
  const std::string& executingOrderStr() const { return executingOrderStr_; }
  const std::string& schemeStr() const { return schemeStr_; }
  bool hasCompletionBlock() const { return static_cast<bool>(completionBlock_); }
  unsigned areaType() const { return areaType_; }
  const ns::Dictionary& alertOkAction() const { return alertOkAction_; }
  const std::shared_ptr<APayAlertView>& confirmAlert() const { return confirmAlert_; }
  std::shared_ptr<ui::Window> targetWindow() const { return targetWindow_.lock(); }
  void setTargetWindow(const std::shared_ptr<ui::Window>& w) { targetWindow_ = w; }

  std::string className() const override { return "APaySDK"; }

 private:
  std::string schemeStr_;
  std::string executingOrderStr_;
  // Counts orders: the gateway's answer to an order a newer one has replaced is dropped.
  std::uint64_t orderSerial_ = 0;
  APayCompletionBlock completionBlock_;
  std::shared_ptr<APayRoute> route_;
  std::shared_ptr<APayProcessor> processor_;
  ns::Dictionary alertOkAction_, alertCancelAction_;
  std::shared_ptr<APayAlertView> confirmAlert_;
  std::mutex tidMutex_;
  std::shared_ptr<std::condition_variable> tidCondition_;
  bool stopPayIn2S_ = false, stopAuthIn2S_ = false, stopFetchConfig_ = false;
  unsigned areaType_ = Mainland;
  std::weak_ptr<ui::Window> targetWindow_;
  std::shared_ptr<objc::Object> activeObserver_;
};
