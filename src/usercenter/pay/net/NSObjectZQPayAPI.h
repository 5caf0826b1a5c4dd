// NSObject(ZQPayAPI): the pay orders of the user-center server. Each operation builds its
// parameter dictionary from the order and the session (ShareVale), posts it through a user-center
// client, tests the answer and calls exactly one of its two callbacks, on the main queue. The pay
// center inherits it.
//
// A web order whose page is not an http(s) address counts as a refused order: the caller never
// gets a success it cannot use, nor a missing message. A request that went out but brought no
// readable answer (a time-out, a lost connection, an answer that does not decode or that drips
// past the overall deadline) may have been carried out by the server: a caller that passes an
// `unknown` callback hears it there instead of as a refusal, and asks the server about the order.
//
// Every order carries the pay center's order number under kOrderNumberKey, so the server can tell
// a second try of one order from a new order; the web and wallet orders also carry a merchant
// number ("x") of their own, new on every try. Every request names the account the order was
// opened for (the order's user and sub-account), never whoever is logged in when it is sent. The
// requests go through the one pay client (ZQPayClient), whose answers must each be complete within
// its kAnswerDeadline.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "usercenter/pay/net/PayReplyModels.h"
#include "usercenter/pay/net/ZQPayClient.h"

// What every order request carries. Values the caller does not have stay absent and are left
// out of the body (a missing coupon sends no "cid").
struct ZQPayOrder {
  ns::Value money;
  ns::Value realMoney;
  ns::Value cid;
  ns::Value orderNumber;  // the entry's order number ("on"), the same on every try
  ns::Value tryNumber;    // the merchant number of this try ("x" of the web and wallet orders)
  ns::Value userName;     // the account the entry was opened for
  ns::Value subUserName;
  ns::Value discount;
  ns::Value roleId;
  ns::Value serverId;
  ns::Value productName;
  ns::Value productDesc;
  ns::Value cpExtend;
};

class NSObjectZQPayAPI {
 public:
  // A web or wallet order that brought no page and no signed order: the free order, told by the
  // answer's code alone (exactly kFreeOrderCode), or a refusal with the server's text (or
  // kServerError). No message, whatever it says, makes an order free.
  struct OrderRefusal {
    bool freeOrder = false;
    ns::Value message;  // nil for the free order
  };
  using OrderFailure = std::function<void(const OrderRefusal& refusal)>;
  // (message, code): the server's "c" and "z", or kServerError and kRequestFailedCode. A "z" that
  // is not wholly an integer (ns::resultCode) leaves the outcome unknown: `unknown` hears it when
  // given, else `failed`.
  using PayFailure = std::function<void(const ns::Value& message, const ns::Value& code)>;

  static constexpr const char* kServerError = "服务器错误";
  static constexpr const char* kRequestFailedCode = "501";
  // The answer code of an order the server completes without a payment step.
  static constexpr long long kFreeOrderCode = 11;
  // The key of the pay center's order number in every order and result query.
  static constexpr const char* kOrderNumberKey = "on";
  // The request went out and its outcome is not known.
  using Unknown = std::function<void()>;

  virtual ~NSObjectZQPayAPI() = default;

  // "H5pay/pay": a page order paid in WeChat ("wx") or the wallet's page ("wlt").
  void doH5PayWithMoney(const ZQPayOrder& order, const std::string& payType,
                        std::function<void(const std::shared_ptr<NotifyServer>&)> success, OrderFailure failed,
                        Unknown unknown = nullptr);
  // The wallet-app order at `path` ("APayapp/apppayios" or "APayappother/apppayios"), a plain
  // form post; the answer carries the signed order string.
  void doAPayAppPayWithMoney(const ZQPayOrder& order, const std::string& path,
                             std::function<void(const std::shared_ptr<APayInfo>&)> success, OrderFailure failed,
                             Unknown unknown = nullptr);
  // The official WeChat page order at `path` ("wxh5/h5pay" or "Wxh5other/h5pay"); its page
  // comes in "data".
  void doWxPayWithMoney(const ZQPayOrder& order, const std::string& path,
                        std::function<void(const std::shared_ptr<NotifyServer>&)> success, OrderFailure failed,
                        Unknown unknown = nullptr);
  // "Ttbpaynew/ttbnew": pays from the platform-coin balance (amounts in coins).
  void doPtbPayWithMoney(const ZQPayOrder& order, std::function<void(const std::shared_ptr<PtbPay>&)> success,
                         PayFailure failed, Unknown unknown = nullptr);
  // "Ttbpaynew/djqpay": pays from the voucher balance; no discount.
  void doDjqPayWithMoney(const ZQPayOrder& order, std::function<void(const std::shared_ptr<DiscountPayWay>&)> success,
                         PayFailure failed, Unknown unknown = nullptr);
  // "Pay/getUserSuccess": whether the server has taken the payment of the order `orderNumber` of
  // the account `userName`. `answer` gets true for a "z" that is wholly 1, false for any other
  // integer or none, both only from a 2xx answer naming this order or none; nullopt when no such
  // answer came (no answer, an error status, a body that does not read, an answer about another
  // order, a "z" that is not wholly an integer). Returns the request, which the caller may cancel.
  static ns::URLSessionDataTaskRef askPaid(const std::string& userName, const std::string& orderNumber,
                                           std::function<void(std::optional<bool> paid)> answer);

  // No pay request is out.
  static bool payClientsIdle();
  // Whether a failed request certainly never reached the server: no connection to the
  // user-center server itself could be made (a failure past a redirect does not count).
  static bool neverSent(const ns::ErrorRef& error);

  // Whether a page address is an http or https URL.
  static bool isWebAddress(const ns::Value& address);
};
