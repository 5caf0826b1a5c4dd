#include "usercenter/pay/net/NSObjectZQPayAPI.h"

#include <cctype>

#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/URL.h"
#include "platform/system/Device.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"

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
  put(body, "os", "ios");
  return body;
}

// The failure message of a refused web order: "11" for a free order, else the server's text.
ns::Value refusal(const ns::Value& code, const ns::Value& text) {
  if (NSObjectZQPayAPI::integerOf(code) == 11) return ns::Value(NSObjectZQPayAPI::kFreeOrder);
  return text.isNil() || text.isNull() ? ns::Value(NSObjectZQPayAPI::kServerError) : text;
}

}  // namespace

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
                                        OrderFailure failed) {
  NetWorkManager::sharedInstance()->PostCouponURL(
      UserCenterEndpoints::value(UserCenterEndpoint::H5Pay), webOrderBody(order, payType),
      [success, failed](const ns::Value& reply) {
        if (!reply.isDictionary()) return failed(ns::Value(kServerError));
        if (integerOf(reply["z"]) != 1) return failed(refusal(reply["z"], reply["b"]));
        if (!isWebAddress(reply["c"])) return failed(ns::Value(kServerError));
        auto model = std::make_shared<NotifyServer>();
        model->url = reply["c"];
        model->messge = reply["b"];
        success(model);
      },
      [failed](const ns::ErrorRef&) { failed(ns::Value(kServerError)); });
}

void NSObjectZQPayAPI::doAPayAppPayWithMoney(const ZQPayOrder& order, const std::string& path,
                                             std::function<void(const std::shared_ptr<APayInfo>&)> success,
                                             OrderFailure failed) {
  CXRSdpNetTool::sharedTool()->PostWithURLString(
      path, webOrderBody(order, "wlt"),
      [success, failed](const ns::Value& reply) {
        if (!reply.isDictionary()) return failed(ns::Value(kServerError));
        if (integerOf(reply["z"]) != 1) return failed(refusal(reply["z"], reply["b"]));
        success(APayInfo::responseWithDic(reply));
      },
      [failed](const ns::ErrorRef&) { failed(ns::Value(kServerError)); });
}

void NSObjectZQPayAPI::doWxPayWithMoney(const ZQPayOrder& order, const std::string& path,
                                        std::function<void(const std::shared_ptr<NotifyServer>&)> success,
                                        OrderFailure failed) {
  NetWorkManager::sharedInstance()->PostCouponURL(
      path, webOrderBody(order, "wx"),
      [success, failed](const ns::Value& reply) {
        if (!reply.isDictionary()) return failed(ns::Value(kServerError));
        if (integerOf(reply["code"]) != 1) return failed(refusal(reply["code"], reply["msg"]));
        if (!isWebAddress(reply["data"])) return failed(ns::Value(kServerError));
        auto model = std::make_shared<NotifyServer>();
        model->url = reply["data"];
        success(model);
      },
      [failed](const ns::ErrorRef&) { failed(ns::Value(kServerError)); });
}

void NSObjectZQPayAPI::doPtbPayWithMoney(const ZQPayOrder& order,
                                         std::function<void(const std::shared_ptr<PtbPay>&)> success,
                                         PayFailure failed) {
  NetWorkManager::sharedInstance()->PostCouponURL(
      UserCenterEndpoints::value(UserCenterEndpoint::CoinPay), balancePayBody(order, "ptb", true),
      [success, failed](const ns::Value& reply) {
        ns::Log("平台币 = %@", reply);
        if (!reply.isDictionary()) return failed(ns::Value(kServerError), ns::Value(kRequestFailedCode));
        if (integerOf(reply["z"]) != 1) return failed(reply["c"], reply["z"]);
        success(PtbPay::responseWithDic(reply));
      },
      [failed](const ns::ErrorRef&) { failed(ns::Value(kServerError), ns::Value(kRequestFailedCode)); });
}

void NSObjectZQPayAPI::doDjqPayWithMoney(const ZQPayOrder& order,
                                         std::function<void(const std::shared_ptr<DiscountPayWay>&)> success,
                                         PayFailure failed) {
  NetWorkManager::sharedInstance()->PostCouponURL(
      UserCenterEndpoints::value(UserCenterEndpoint::VoucherPay), balancePayBody(order, "djq", false),
      [success, failed](const ns::Value& reply) {
        if (!reply.isDictionary()) return failed(ns::Value(kServerError), ns::Value(kRequestFailedCode));
        if (integerOf(reply["z"]) != 1) return failed(reply["c"], reply["z"]);
        success(DiscountPayWay::responseWithDic(reply));
      },
      [failed](const ns::ErrorRef&) { failed(ns::Value(kServerError), ns::Value(kRequestFailedCode)); });
}
