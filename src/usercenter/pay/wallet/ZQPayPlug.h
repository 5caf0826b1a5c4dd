// ZQPayPlug hands a server-signed order string to the payment provider's client, which switches
// to the provider's wallet app, and turns the result dictionary that comes back into the pay
// center's handler call: (pay way, message, error or null). A result comes back either through
// the application's return URL (the facade's open-URL handling stores it here) or, when no
// wallet answered, through the client's own callback; the client gives each order one of the
// two. The handler stays after use, so a later return calls it again; a return that names an
// order other than the one handed over last (a late return of an earlier order) is dropped. One
// process-wide instance; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "usercenter/pay/net/PayReplyModels.h"

class ZQPayPlug : public objc::Object {
 public:
  OBJC_CLASS(ZQPayPlug)
  using Handler = std::function<void(unsigned long payWay, const std::string& message, const ns::ErrorRef& error)>;

  static constexpr unsigned long kWalletApp = 0;
  static constexpr const char* kPaid = "充值成功";
  static constexpr const char* kCancelled = "取消充值";
  static constexpr const char* kFailed = "充值失败";
  static constexpr const char* kCancelledDomain = "支付失败,用户取消支付";
  static constexpr const char* kFailedDomain = "支付失败";
  static constexpr const char* kReturnSchemeFormat = "ZenqorAPayScheme%@";

  static std::shared_ptr<ZQPayPlug> sharedInstance();

  // Keeps the handler; with pay way 0 starts the wallet payment.
  void doPay(Handler block);
  // The order string of apayInfo to the provider's client, returning to our scheme.
  void APay();

  const ns::Value& apayResultDic() const { return apayResultDic_; }
  // Keeps the result and calls the handler: "9000" paid, "6001" cancelled, anything else (a
  // missing status too) failed, with the status's integer value as the error code.
  void setAPayResultDic(const ns::Value& resultDic);

  unsigned long payWay() const { return payWay_; }
  void setPayWay(unsigned long way) { payWay_ = way; }
  std::shared_ptr<APayInfo> apayInfo() const { return apayInfo_; }
  void setApayInfo(std::shared_ptr<APayInfo> info) { apayInfo_ = std::move(info); }
  const Handler& block() const { return block_; }

  // Our return scheme: "ZenqorAPayScheme" followed by the game id.
  static std::string returnScheme();
  // Whether a handler's error is the wallet's own refusal ("6001" cancelled, "4000" and "5000"
  // refused); every other status is a claim only the server can settle.
  static bool isRefusal(const ns::ErrorRef& error);
  // The order number a signed order string (its "out_trade_no" field, or the one in its JSON
  // "biz_content") or a result text (the JSON field "out_trade_no") names, "" if none.
  static std::string tradeNumberIn(const std::string& text);

 private:
  Handler block_;
  unsigned long payWay_ = kWalletApp;
  std::shared_ptr<APayInfo> apayInfo_;
  ns::Value apayResultDic_;
  unsigned long orderSerial_ = 0;  // the order the client's callback may still answer
  bool callbackAnswered_ = false;
};
