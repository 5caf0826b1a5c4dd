#include "usercenter/pay/net/NSObjectZQPayAPI.h"

#include <cctype>
#include <mutex>
#include <set>

#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionConfiguration.h"
#include "net/http/SDPURLResponseSerialization.h"
#include "platform/system/Device.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/account/session/NSStringURLEncode.h"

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
  put(body, "c", store->userName());
  put(body, "d", o.roleId);
  put(body, "e", o.serverId);
  put(body, "f", store->gameID());
  put(body, "x", o.orderNumber);
  put(body, "y", o.productDesc);
  put(body, "j", store->appID());
  put(body, "k", store->chanelid());
  put(body, "tr", store->subUserName());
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
  put(body, "f", store->userName());
  put(body, "x", o.roleId);
  put(body, "y", o.cpExtend);
  put(body, "j", store->gameID());
  put(body, "k", o.productName);
  put(body, "tr", store->subUserName());
  put(body, "h", o.serverId);
  put(body, "l", o.productDesc);
  put(body, NSObjectZQPayAPI::kOrderNumberKey, o.orderNumber);
  put(body, "os", "ios");
  return body;
}

// The failure message of a refused web order: "11" for a free order, else the server's text.
ns::Value refusal(const ns::Value& code, const ns::Value& text) {
  if (NSObjectZQPayAPI::integerOf(code) == 11) return ns::Value(NSObjectZQPayAPI::kFreeOrder);
  return text.isNil() || text.isNull() ? ns::Value(NSObjectZQPayAPI::kServerError) : text;
}

// A failed request: a refusal when it never reached the server, else an unknown outcome (when the
// caller asked to hear it).
std::function<void(const ns::ErrorRef&)> onFailure(std::function<void()> refused, NSObjectZQPayAPI::Unknown unknown) {
  return [refused, unknown](const ns::ErrorRef& error) {
    if (unknown && !NSObjectZQPayAPI::neverSent(error)) return unknown();
    refused();
  };
}

}  // namespace

bool NSObjectZQPayAPI::neverSent(const ns::ErrorRef& error) {
  static const std::set<long> codes{ns::NSURLErrorBadURL,
                                    ns::NSURLErrorUnsupportedURL,
                                    ns::NSURLErrorCannotFindHost,
                                    ns::NSURLErrorCannotConnectToHost,
                                    ns::NSURLErrorDNSLookupFailed,
                                    ns::NSURLErrorNotConnectedToInternet,
                                    ns::NSURLErrorSecureConnectionFailed,
                                    ns::NSURLErrorServerCertificateHasBadDate,
                                    ns::NSURLErrorServerCertificateUntrusted,
                                    ns::NSURLErrorServerCertificateHasUnknownRoot,
                                    ns::NSURLErrorServerCertificateNotYetValid,
                                    ns::NSURLErrorClientCertificateRejected,
                                    ns::NSURLErrorClientCertificateRequired,
                                    ns::NSURLErrorCannotLoadFromNetwork};
  if (!error || error->domain() != ns::NSURLErrorDomain || codes.count(error->code()) == 0) return false;
  // Only a failure at the user-center server itself: a failure on a hop that a redirect led to
  // (or the refusal of a redirect to http, not in the list) comes after the server had the request.
  const std::string* failing = error->userInfo()[ns::NSURLErrorFailingURLStringErrorKey].string();
  return !failing || failing->rfind(UserCenterEndpoints::origin() + "/", 0) == 0;
}

std::shared_ptr<NetWorkManager> NSObjectZQPayAPI::payManager() {
  static std::once_flag once;
  static std::shared_ptr<NetWorkManager> instance;
  std::call_once(once, [] {
    auto configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
    configuration->setTimeoutIntervalForResource(kAnswerDeadline);
    auto manager = std::make_shared<NetWorkManager>();
    manager->initWithSessionConfiguration(configuration);
    auto shared = NetWorkManager::sharedInstance();
    manager->setResponseSerializer(shared->responseSerializer());
    manager->setMaximumAnswerLength(shared->maximumAnswerLength());
    instance = manager;
  });
  return instance;
}

std::shared_ptr<CXRSdpNetTool> NSObjectZQPayAPI::payTool() {
  static std::once_flag once;
  static std::shared_ptr<CXRSdpNetTool> instance;
  std::call_once(once, [] {
    auto configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
    configuration->setTimeoutIntervalForResource(kAnswerDeadline);
    auto tool = std::make_shared<CXRSdpNetTool>();
    tool->initWithBaseURL(nullptr, configuration);
    auto shared = CXRSdpNetTool::sharedTool();
    tool->setResponseSerializer(shared->responseSerializer());
    tool->setMaximumAnswerLength(shared->maximumAnswerLength());
    instance = tool;
  });
  return instance;
}

bool NSObjectZQPayAPI::payClientsIdle() { return payManager()->tasks().empty() && payTool()->tasks().empty(); }

void NSObjectZQPayAPI::askPaid(const std::string& orderNumber, std::function<void(std::optional<bool> paid)> answer) {
  ns::Dictionary parameters;
  put(parameters, "z", ShareVale::sharedInstance()->userName());
  put(parameters, kOrderNumberKey, ns::Value(orderNumber));
  payManager()->PostCouponURL(
      UserCenterEndpoints::value(UserCenterEndpoint::PayResult), ns::Value(parameters),
      [answer, orderNumber](const ns::Value& reply) {
        if (!reply.isDictionary()) return answer(std::nullopt);
        // An answer about another order confirms nothing of this one.
        const ns::Value named = reply[kOrderNumberKey];
        const bool ours = named.isNil() || NSStringURLEncode::textOfValue(named) == orderNumber;
        answer(ours && NSStringURLEncode::textOfValue(reply["z"]) == "1");
      },
      [answer](const ns::ErrorRef& error) {
        ns::Log("error = %@", UserCenterReply::redactedErrorDescription(error));
        answer(std::nullopt);
      });
}

long long NSObjectZQPayAPI::integerOf(const ns::Value& value) {
  if (const std::string* text = value.string()) return ns::integerValue(*text);
  if (const ns::Number* number = value.number()) return number->longLongValue();
  return 0;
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
  payManager()->PostCouponURL(
      UserCenterEndpoints::value(UserCenterEndpoint::H5Pay), webOrderBody(order, payType),
      [success, failed, unknown](const ns::Value& reply) {
        if (!reply.isDictionary()) return unknown ? unknown() : failed(ns::Value(kServerError));
        if (integerOf(reply["z"]) != 1) return failed(refusal(reply["z"], reply["b"]));
        if (!isWebAddress(reply["c"])) return failed(ns::Value(kServerError));
        auto model = std::make_shared<NotifyServer>();
        model->url = reply["c"];
        model->messge = reply["b"];
        success(model);
      },
      onFailure([failed] { failed(ns::Value(kServerError)); }, unknown));
}

void NSObjectZQPayAPI::doAPayAppPayWithMoney(const ZQPayOrder& order, const std::string& path,
                                             std::function<void(const std::shared_ptr<APayInfo>&)> success,
                                             OrderFailure failed, Unknown unknown) {
  // The plain client reports an answer it cannot read (not JSON, an error status) as a failure.
  payTool()->PostWithURLString(
      path, webOrderBody(order, "wlt"),
      [success, failed, unknown](const ns::Value& reply) {
        if (!reply.isDictionary()) return unknown ? unknown() : failed(ns::Value(kServerError));
        if (integerOf(reply["z"]) != 1) return failed(refusal(reply["z"], reply["b"]));
        success(APayInfo::responseWithDic(reply));
      },
      onFailure([failed] { failed(ns::Value(kServerError)); }, unknown));
}

void NSObjectZQPayAPI::doWxPayWithMoney(const ZQPayOrder& order, const std::string& path,
                                        std::function<void(const std::shared_ptr<NotifyServer>&)> success,
                                        OrderFailure failed, Unknown unknown) {
  payManager()->PostCouponURL(
      path, webOrderBody(order, "wx"),
      [success, failed, unknown](const ns::Value& reply) {
        if (!reply.isDictionary()) return unknown ? unknown() : failed(ns::Value(kServerError));
        if (integerOf(reply["code"]) != 1) return failed(refusal(reply["code"], reply["msg"]));
        if (!isWebAddress(reply["data"])) return failed(ns::Value(kServerError));
        auto model = std::make_shared<NotifyServer>();
        model->url = reply["data"];
        success(model);
      },
      onFailure([failed] { failed(ns::Value(kServerError)); }, unknown));
}

void NSObjectZQPayAPI::doPtbPayWithMoney(const ZQPayOrder& order,
                                         std::function<void(const std::shared_ptr<PtbPay>&)> success,
                                         PayFailure failed, Unknown unknown) {
  payManager()->PostCouponURL(
      UserCenterEndpoints::value(UserCenterEndpoint::CoinPay), balancePayBody(order, "ptb", true),
      [success, failed, unknown](const ns::Value& reply) {
        ns::Log("平台币 = %@", reply);
        if (!reply.isDictionary())
          return unknown ? unknown() : failed(ns::Value(kServerError), ns::Value(kRequestFailedCode));
        if (integerOf(reply["z"]) != 1) return failed(reply["c"], reply["z"]);
        success(PtbPay::responseWithDic(reply));
      },
      onFailure([failed] { failed(ns::Value(kServerError), ns::Value(kRequestFailedCode)); }, unknown));
}

void NSObjectZQPayAPI::doDjqPayWithMoney(const ZQPayOrder& order,
                                         std::function<void(const std::shared_ptr<DiscountPayWay>&)> success,
                                         PayFailure failed, Unknown unknown) {
  payManager()->PostCouponURL(
      UserCenterEndpoints::value(UserCenterEndpoint::VoucherPay), balancePayBody(order, "djq", false),
      [success, failed, unknown](const ns::Value& reply) {
        if (!reply.isDictionary())
          return unknown ? unknown() : failed(ns::Value(kServerError), ns::Value(kRequestFailedCode));
        if (integerOf(reply["z"]) != 1) return failed(reply["c"], reply["z"]);
        success(DiscountPayWay::responseWithDic(reply));
      },
      onFailure([failed] { failed(ns::Value(kServerError), ns::Value(kRequestFailedCode)); }, unknown));
}
