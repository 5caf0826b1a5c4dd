// NSObject(ZQPayAPI): the pay orders of the user-center server. Each operation builds its
// parameter dictionary from the order and the session (ShareVale), posts it through a user-center
// client, tests the answer and calls exactly one of its two callbacks, on the main queue. The pay
// center inherits it.
//
// An answer that does not decode, or a web order whose page is not an http(s) address, counts as
// a failed request: the caller never gets a success it cannot use, nor a missing message.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "usercenter/pay/net/PayReplyModels.h"

// What every order request carries. Values the caller does not have stay absent and are left
// out of the body (a missing coupon sends no "cid").
struct ZQPayOrder {
  ns::Value money;
  ns::Value realMoney;
  ns::Value cid;
  ns::Value orderNumber;
  ns::Value discount;
  ns::Value roleId;
  ns::Value serverId;
  ns::Value productName;
  ns::Value productDesc;
  ns::Value cpExtend;
};

class NSObjectZQPayAPI {
 public:
  // (message): the server's text, "11" for an order that needs no payment, or kServerError.
  using OrderFailure = std::function<void(const ns::Value& message)>;
  // (message, code): the server's "c" and "z", or kServerError and kRequestFailedCode.
  using PayFailure = std::function<void(const ns::Value& message, const ns::Value& code)>;

  static constexpr const char* kServerError = "服务器错误";
  static constexpr const char* kRequestFailedCode = "501";
  // The answer code of an order the server completes without a payment step.
  static constexpr const char* kFreeOrder = "11";

  virtual ~NSObjectZQPayAPI() = default;

  // "H5pay/pay": a page order paid in WeChat ("wx") or the wallet's page ("wlt").
  void doH5PayWithMoney(const ZQPayOrder& order, const std::string& payType,
                        std::function<void(const std::shared_ptr<NotifyServer>&)> success, OrderFailure failed);
  // The wallet-app order at `path` ("APayapp/apppayios" or "APayappother/apppayios"), a plain
  // form post; the answer carries the signed order string.
  void doAPayAppPayWithMoney(const ZQPayOrder& order, const std::string& path,
                             std::function<void(const std::shared_ptr<APayInfo>&)> success, OrderFailure failed);
  // The official WeChat page order at `path` ("wxh5/h5pay" or "Wxh5other/h5pay"); its page
  // comes in "data".
  void doWxPayWithMoney(const ZQPayOrder& order, const std::string& path,
                        std::function<void(const std::shared_ptr<NotifyServer>&)> success, OrderFailure failed);
  // "Ttbpaynew/ttbnew": pays from the platform-coin balance (amounts in coins). The order
  // number is not sent.
  void doPtbPayWithMoney(const ZQPayOrder& order, std::function<void(const std::shared_ptr<PtbPay>&)> success,
                         PayFailure failed);
  // "Ttbpaynew/djqpay": pays from the voucher balance; no discount, no order number.
  void doDjqPayWithMoney(const ZQPayOrder& order, std::function<void(const std::shared_ptr<DiscountPayWay>&)> success,
                         PayFailure failed);

  // The integer value of an answer value (text or number), 0 for anything else.
  static long long integerOf(const ns::Value& value);
  // Whether a page address is an http or https URL.
  static bool isWebAddress(const ns::Value& address);
};
