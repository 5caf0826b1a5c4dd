// ZQPayPlug hands a server-signed order string to the payment provider's client, which switches
// to the provider's wallet app, and turns the result dictionary that comes back into a call of
// the handler of the order's try: (pay way, message, error or null). A result comes back either
// through the application's return URL (the facade's open-URL handling passes it here) or, when
// no wallet answered, through the client's own callback; the client gives each order one of the
// two.
//
// The bridge keeps no order of its own: each try (ZQWalletTry) belongs to whoever handed it over,
// and the bridge only knows which try is out, without holding it. A try that is let go hears
// nothing more; a return that names an order other than the try's (a late return of an earlier
// order) is dropped. While its try is held, a later return calls the handler again. One
// process-wide instance; main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "usercenter/pay/wallet/ZQWalletTry.h"

class ZQPayPlug : public objc::Object {
 public:
  OBJC_CLASS(ZQPayPlug)
  using Handler = ZQWalletTry::Handler;

  static constexpr unsigned long kWalletApp = 0;
  static constexpr const char* kPaid = "充值成功";
  static constexpr const char* kCancelled = "取消充值";
  static constexpr const char* kFailed = "充值失败";
  static constexpr const char* kCancelledDomain = "支付失败,用户取消支付";
  static constexpr const char* kFailedDomain = "支付失败";
  static constexpr const char* kReturnSchemeFormat = "ZenqorAPayScheme%@";
  // The error code of a result whose status is not wholly an integer.
  static constexpr long kUnreadableStatus = 0;

  static std::shared_ptr<ZQPayPlug> sharedInstance();

  // The try is the one out from now on; with pay way 0 its order goes to the wallet.
  void doPay(const std::shared_ptr<ZQWalletTry>& attempt);
  // The try's order string to the provider's client, returning to our scheme.
  void APay(const std::shared_ptr<ZQWalletTry>& attempt);
  // A result for the try out, if one is held: a status that is wholly 9000 paid, 6001 cancelled,
  // anything else (a missing status too) failed, with the status as the error code, or
  // kUnreadableStatus when it is not wholly an integer (ns::resultCode): no refusal then.
  void setAPayResultDic(const ns::Value& resultDic);
  // Whether a try is out and still held by whoever handed it over.
  bool hasTryOut() const { return !out_.expired(); }

  // Our return scheme: "ZenqorAPayScheme" followed by the game id.
  static std::string returnScheme();
  // Whether a handler's error is the wallet's own refusal ("6001" cancelled, "4000" and "5000"
  // refused); every other status is a claim only the server can settle.
  static bool isRefusal(const ns::ErrorRef& error);
  // The order number a signed order string (its "out_trade_no" field, or the one in its JSON
  // "biz_content") or a result text (the JSON field "out_trade_no") names, "" if none.
  static std::string tradeNumberIn(const std::string& text);

 private:
  // Calls the try's handler with the result mapped, unless the result names another order.
  static void answer(const ZQWalletTry& attempt, const ns::Value& resultDic);

  std::weak_ptr<ZQWalletTry> out_;
};
