#include "usercenter/pay/net/NSObjectZQPayAPI.h"

#include <cctype>
#include <set>

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResultCode.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLError.h"
#include "platform/system/Device.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ValueText.h"

namespace {

// Keyed subscripting: an absent value leaves its key out.
void put(ns::Dictionary& body, const char* key, const ns::Value& value) {
  if (!value.isNil()) body.setObject(value, key);
}

ns::Value idfa() { return sys::AdvertisingIdentifier::advertisingIdentifier(); }

// The body of the three web and app orders.
ns::Dictionary webOrderBody(const ZQPayOrder& o, const ns::Value& payType) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary body;
  put(body, "z", payType);
  put(body, "p", o.money);
  put(body, "xx", o.discount);
  put(body, "b", o.realMoney);
  put(body, "cid", o.cid);
  put(body, "c", o.userName);
  put(body, "d", o.roleId);
  put(body, "e", o.serverId);
  put(body, "f", store->gameID());
  put(body, "x", o.tryNumber);
  put(body, "y", o.productDesc);
  put(body, "j", store->appID());
  put(body, "k", store->chanelid());
  put(body, "tr", o.subUserName);
  put(body, "h", idfa());
  put(body, "l", o.productName);
  put(body, "n", o.cpExtend);
  put(body, NSObjectZQPayAPI::kOrderNumberKey, o.orderNumber);
  put(body, "os", "ios");
  return body;
}

// The body of the two balance payments; voucher pay has no discount.
ns::Dictionary balancePayBody(const ZQPayOrder& o, const char* way, bool withDiscount) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary body;
  put(body, "z", way);
  put(body, "p", o.money);
  if (withDiscount) put(body, "xx", o.discount);
  put(body, "b", o.realMoney);
  put(body, "cid", o.cid);
  put(body, "c", idfa());
  put(body, "d", store->appID());
  put(body, "e", store->chanelid());
  put(body, "f", o.userName);
  put(body, "x", o.roleId);
  put(body, "y", o.cpExtend);
  put(body, "j", store->gameID());
  put(body, "k", o.productName);
  put(body, "tr", o.subUserName);
  put(body, "h", o.serverId);
  put(body, "l", o.productDesc);
  put(body, NSObjectZQPayAPI::kOrderNumberKey, o.orderNumber);
  put(body, "os", "ios");
  return body;
}

// A web order's answer whose code is not wholly 1: the free order when it is wholly 11, else a
// refusal with the server's text.
NSObjectZQPayAPI::OrderRefusal refusal(const ns::Value& code, const ns::Value& text) {
  if (ns::isResultCode(code, NSObjectZQPayAPI::kFreeOrderCode)) return {true, ns::Value()};
  return {false, text.isNil() || text.isNull() ? ns::Value(NSObjectZQPayAPI::kServerError) : text};
}

NSObjectZQPayAPI::OrderRefusal serverError() { return {false, ns::Value(NSObjectZQPayAPI::kServerError)}; }

// Whether a coin or voucher pay's answer has a "z" that is not wholly an integer, and the caller
// hears an unknown outcome: the balance may have been charged, so the server is asked.
bool balancePayUnread(const ns::Value& reply, const NSObjectZQPayAPI::Unknown& unknown) {
  if (!unknown || ns::resultCode(reply["z"])) return false;
  ns::Log("A balance pay's answer code is not an integer; its outcome is unknown");
  return true;
}

// Whether an answer names an order other than `orderNumber` (an answer naming none is about it).
bool namesAnotherOrder(const ns::Value& reply, const ns::Value& orderNumber) {
  const ns::Value named = reply[NSObjectZQPayAPI::kOrderNumberKey];
  return !named.isNil() && !named.isNull() &&
         ValueText::textOfValue(named) != ValueText::textOfValue(orderNumber);
}

// The one way an order request ends: a readable answer goes to `read`; a request that certainly
// never reached the server is `failed`; one that went out without a readable answer (none, an
// error status, a body that does not read) may have been carried out, so the caller hears it as
// `unknown` when it listens for that, else as `failed`.
void sendOrder(const std::string& path, const ns::Dictionary& body, ZQPayClient::Body form,
               std::function<void(const ns::Value& reply)> read, std::function<void()> failed,
               NSObjectZQPayAPI::Unknown unknown) {
  ZQPayClient::shared()->post(path, ns::Value(body), form, [read, failed, unknown](const ZQPayClient::Answer& answer) {
    if (answer.readable()) return read(answer.reply);
    if (!answer.reached && NSObjectZQPayAPI::neverSent(answer.error)) return failed();
    if (!answer.reached) ns::Log("error = %@", UserCenterReply::redactedErrorDescription(answer.error));
    unknown ? unknown() : failed();
  });
}

}  // namespace

bool NSObjectZQPayAPI::neverSent(const ns::ErrorRef& error) {
  static const core::NoDestructor<std::set<long>> codes(std::set<long>{
      ns::NSURLErrorBadURL, ns::NSURLErrorUnsupportedURL, ns::NSURLErrorCannotFindHost,
      ns::NSURLErrorCannotConnectToHost, ns::NSURLErrorDNSLookupFailed, ns::NSURLErrorNotConnectedToInternet,
      ns::NSURLErrorSecureConnectionFailed, ns::NSURLErrorServerCertificateHasBadDate,
      ns::NSURLErrorServerCertificateUntrusted, ns::NSURLErrorServerCertificateHasUnknownRoot,
      ns::NSURLErrorServerCertificateNotYetValid, ns::NSURLErrorClientCertificateRejected,
      ns::NSURLErrorClientCertificateRequired, ns::NSURLErrorCannotLoadFromNetwork});
  if (!error || error->domain() != ns::NSURLErrorDomain || codes->count(error->code()) == 0) return false;
  // Only a failure at the user-center server itself: a failure on a hop that a redirect led to
  // (or the refusal of a redirect to http, not in the list) comes after the server had the request.
  const std::string* failing = error->userInfo()[ns::NSURLErrorFailingURLStringErrorKey].string();
  return !failing || failing->rfind(UserCenterEndpoints::origin() + "/", 0) == 0;
}

bool NSObjectZQPayAPI::payClientsIdle() { return ZQPayClient::shared()->idle(); }

ns::URLSessionDataTaskRef NSObjectZQPayAPI::askPaid(const std::string& userName, const std::string& orderNumber,
                                                    std::function<void(std::optional<bool> paid)> answer) {
  ns::Dictionary parameters;
  put(parameters, "z", ns::Value(userName));
  put(parameters, kOrderNumberKey, ns::Value(orderNumber));
  return ZQPayClient::shared()->post(
      UserCenterEndpoints::value(UserCenterEndpoint::PayResult), ns::Value(parameters), ZQPayClient::Body::Coded,
      [answer, orderNumber](const ZQPayClient::Answer& reply) {
        if (!reply.readable()) {
          if (!reply.reached) ns::Log("error = %@", UserCenterReply::redactedErrorDescription(reply.error));
          return answer(std::nullopt);
        }
        // An answer about another order says nothing of this one.
        if (namesAnotherOrder(reply.reply, ns::Value(orderNumber))) return answer(std::nullopt);
        // A code in another form says nothing either way; no code is no payment.
        const ns::Value z = reply.reply["z"];
        if (z.isNil()) return answer(false);
        const std::optional<std::int64_t> code = ns::resultCode(z);
        if (!code) return answer(std::nullopt);
        answer(*code == 1);
      });
}

bool NSObjectZQPayAPI::isWebAddress(const ns::Value& address) {
  const std::string* text = address.string();
  if (!text) return false;
  auto url = ns::URL::URLWithString(*text);
  if (!url || !url->host() || url->host()->empty()) return false;
  std::string scheme = url->scheme().value_or("");
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

void NSObjectZQPayAPI::doH5PayWithMoney(const ZQPayOrder& order, const std::string& payType,
                                        std::function<void(const std::shared_ptr<NotifyServer>&)> success,
                                        OrderFailure failed, Unknown unknown) {
  sendOrder(
      UserCenterEndpoints::value(UserCenterEndpoint::H5Pay), webOrderBody(order, payType), ZQPayClient::Body::Coded,
      [success, failed](const ns::Value& reply) {
        if (!ns::isResultCode(reply["z"], 1)) return failed(refusal(reply["z"], reply["b"]));
        if (!isWebAddress(reply["c"])) return failed(serverError());
        auto model = std::make_shared<NotifyServer>();
        model->url = reply["c"];
        model->messge = reply["b"];
        success(model);
      },
      [failed] { failed(serverError()); }, unknown);
}

void NSObjectZQPayAPI::doAPayAppPayWithMoney(const ZQPayOrder& order, const std::string& path,
                                             std::function<void(const std::shared_ptr<APayInfo>&)> success,
                                             OrderFailure failed, Unknown unknown) {
  // A plain form post with a JSON answer.
  sendOrder(
      path, webOrderBody(order, "wlt"), ZQPayClient::Body::Form,
      [success, failed](const ns::Value& reply) {
        if (!ns::isResultCode(reply["z"], 1)) return failed(refusal(reply["z"], reply["b"]));
        success(APayInfo::responseWithDic(reply));
      },
      [failed] { failed(serverError()); }, unknown);
}

void NSObjectZQPayAPI::doWxPayWithMoney(const ZQPayOrder& order, const std::string& path,
                                        std::function<void(const std::shared_ptr<NotifyServer>&)> success,
                                        OrderFailure failed, Unknown unknown) {
  sendOrder(
      path, webOrderBody(order, "wx"), ZQPayClient::Body::Coded,
      [success, failed](const ns::Value& reply) {
        if (!ns::isResultCode(reply["code"], 1)) return failed(refusal(reply["code"], reply["msg"]));
        if (!isWebAddress(reply["data"])) return failed(serverError());
        auto model = std::make_shared<NotifyServer>();
        model->url = reply["data"];
        success(model);
      },
      [failed] { failed(serverError()); }, unknown);
}

void NSObjectZQPayAPI::doPtbPayWithMoney(const ZQPayOrder& order,
                                         std::function<void(const std::shared_ptr<PtbPay>&)> success,
                                         PayFailure failed, Unknown unknown) {
  const ns::Value number = order.orderNumber;
  sendOrder(
      UserCenterEndpoints::value(UserCenterEndpoint::CoinPay), balancePayBody(order, "ptb", true),
      ZQPayClient::Body::Coded,
      [success, failed, unknown, number](const ns::Value& reply) {
        ns::Log("平台币 = %@", reply);
        if (balancePayUnread(reply, unknown)) return unknown();
        if (!ns::isResultCode(reply["z"], 1)) return failed(reply["c"], reply["z"]);
        // A payment of another order says nothing of this one: the server is asked.
        if (namesAnotherOrder(reply, number) && unknown) return unknown();
        success(PtbPay::responseWithDic(reply));
      },
      [failed] { failed(ns::Value(kServerError), ns::Value(kRequestFailedCode)); }, unknown);
}

void NSObjectZQPayAPI::doDjqPayWithMoney(const ZQPayOrder& order,
                                         std::function<void(const std::shared_ptr<DiscountPayWay>&)> success,
                                         PayFailure failed, Unknown unknown) {
  const ns::Value number = order.orderNumber;
  sendOrder(
      UserCenterEndpoints::value(UserCenterEndpoint::VoucherPay), balancePayBody(order, "djq", false),
      ZQPayClient::Body::Coded,
      [success, failed, unknown, number](const ns::Value& reply) {
        if (balancePayUnread(reply, unknown)) return unknown();
        if (!ns::isResultCode(reply["z"], 1)) return failed(reply["c"], reply["z"]);
        if (namesAnotherOrder(reply, number) && unknown) return unknown();
        success(DiscountPayWay::responseWithDic(reply));
      },
      [failed] { failed(ns::Value(kServerError), ns::Value(kRequestFailedCode)); }, unknown);
}
