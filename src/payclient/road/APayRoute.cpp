/*
 * Carries one payment or authorisation request to where it is completed: a web cashier page, or
 * the wallet opened by URL scheme, with a store page when the wallet cannot open. callWithInfo and
 * authWithInfo keep the result block on the route; callWithInfo also keeps the order text and
 * scheme. So a later request replaces what an earlier one kept. Outcomes reach the caller through
 * deliver as a dictionary with memo, result and resultStatus, including a closed cashier page
 * reported through webServiceCloseWithParams.
 */
#include "payclient/road/APayRoute.h"

#include "payclient/APayGatewaySettings.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/order/APayAuthInfo.h"
#include "payclient/order/BizContext.h"
#include "payclient/track/MQPTrackManager.h"
#include "platform/core/Format.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

namespace {

bool openURL(const std::string& text) {
  // Text that does not parse as a URL, or a URL the application does not open, gives false.
  auto url = ns::URL::URLWithString(text);
  return url && ui::Application::sharedApplication()->openURL(url);
}

const char* kCashierNotOpened = "\xE6\x94\xB6\xE9\x93\xB6\xE5\x8F\xB0\xE6\x89\x93\xE5\xBC\x80\xE5\xA4\xB1\xE8\xB4\xA5";  // 收银台打开失败

ns::Dictionary failure(const std::string& memo, const std::string& status) {
  // Failures always carry an empty result.
  return ns::Dictionary{{"memo", memo}, {"result", ""}, {"resultStatus", status}};
}

}  // namespace

APayRoute::APayRoute() = default;

std::shared_ptr<APayRoute> APayRoute::make() {
  auto route = std::make_shared<APayRoute>();
  // The web service is set up here rather than in the constructor, because its delegate is the
  // route's shared pointer, which exists only after make_shared.
  route->webService_ = std::make_shared<MQPWebService>("APaySDK.bundle", BizContext::kSdkVersion);
  route->webService_->setDelegate(route);
  return route;
}

std::string APayRoute::walletLaunchPayload(const std::string& order, const std::string& scheme) {
  ns::Dictionary payload{{"dataString", order}, {"fromAppUrlScheme", scheme}, {"requestType", "SafePay"}};
  // The pretty-printed JSON of the order, the return scheme and the request type goes through
  // urlStrWithUnencode before it becomes the launch URL's query.
  return NSStringAPEX::urlStrWithUnencode(ns::jsonString(payload, ns::NSJSONWritingPrettyPrinted));
}

std::string APayRoute::walletStorePage() {
  return "https://" + APayGatewaySettings::appStoreHost() + "/cn/app/wallet/id100000001?mt=8";
}

std::string APayRoute::fastPayStorePage() {
  return "https://" + APayGatewaySettings::appStoreHost() + "/cn/app/fast-pay/id100000002?mt=8";
}

void APayRoute::deliver(const ns::Dictionary& result) {
  // Without a result block, the outcome is dropped.
  if (resultBlock_) resultBlock_(result);
}

void APayRoute::callWithInfo(const std::string& info, const std::string& scheme, unsigned type,
                             const ns::Dictionary& extern_, ResultBlock result) {
  infoStr_ = info;
  schemeStr_ = scheme;
  resultBlock_ = std::move(result);
  // Cashier takes the page address from extern_["url"] (empty when absent) and its options from
  // extern_["params"]; an unknown type answers status 4000 at once.
  switch (type) {
    case Cashier: callWithWapUrl(NSStringAPEX::textOf(extern_["url"]).value_or(""), extern_["params"]); break;
    case Safepay: callSafepay(); break;
    case Wallet: callAPay(); break;
    default: deliver(failure("\xE6\x9C\xAA\xE7\x9F\xA5\xE6\x94\xAF\xE4\xBB\x98\xE9\x94\x99\xE8\xAF\xAF", "4000"));
  }
}

void APayRoute::callWithNativeScheme(const std::string& scheme) {
  // The wallet is opened at "<scheme>://apayclient/?<payload>"; when that fails, a store page is
  // opened and status 4000 delivered.
  std::string url = ns::format("%@://apayclient/?%@", scheme, walletLaunchPayload(infoStr_, schemeStr_));
  if (openURL(url)) return;
  downloadAppWithScheme(scheme);
  deliver(failure("\xE6\x9C\xAA\xE8\xA3\x85\xE9\x92\xB1\xE5\x8C\x85\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF", "4000"));
}

void APayRoute::downloadAppWithScheme(const std::string& scheme) {
  // Only "apminipayauth" leads to the wallet's store page; any other scheme leads to the fast-pay
  // one.
  openURL(scheme == "apminipayauth" ? walletStorePage() : fastPayStorePage());
}

void APayRoute::callWithWapUrl(const std::string& url, const ns::Value& params) {
  std::string method, title;
  // A dictionary can carry ap_h5_options, with a method and the allowed hosts (non-string hosts
  // skipped), and a title. A plain string is handed to the web service as its parameters text.
  if (auto dict = params.dictionary()) {
    ns::Value options = (*dict)["ap_h5_options"];
    if (options.isDictionary()) {
      if (const auto m = NSStringAPEX::textOf(options["method"])) method = *m;
      std::vector<std::string> hosts;
      if (auto list = options["hosts"].array())
        for (const ns::Value& host : *list)
          if (host.isString()) hosts.push_back(host.str());
      webService_->setWhiteHostList(hosts);
    }
    if (const auto t = NSStringAPEX::textOf((*dict)["title"])) title = *t;
  } else if (const std::string* text = params.string()) {
    webService_->setParamsStr(*text);
  }
  auto area = ns::UserDefaults::standardUserDefaults()->stringForKey("ap_paymenttype");
  // h5mode is 1 when "ap_paymenttype" is unset or empty, and 0 otherwise.
  int h5mode = !area || area->empty() ? 1 : 0;
  MQPTrackManager::shared()->onTrackWarn("calledH5pay", "");
  // A cashier that cannot open (no address, or none that can be read) ends the request with a
  // page failure, so the caller hears of it and the order no longer counts as running.
  if (!webService_->openWithUrl(url, method, title, h5mode)) deliver(failure(kCashierNotOpened, "6002"));
}

void APayRoute::authWithInfo(const APayAuthInfo& info, unsigned type, const ns::Dictionary& extern_, ResultBlock result) {
  resultBlock_ = std::move(result);
  // Other types open nothing.
  if (type == Cashier) authByWapWithInfo(info, NSStringAPEX::textOf(extern_["url"]).value_or(""));
  else if (type == Wallet) authByPortalWithInfo(info);
}

void APayRoute::authByPortalWithInfo(const APayAuthInfo& info) {
  // The info's wallet-form query follows the fixed parameters after an "&".
  openURL(ns::format("%@%@&%@", "apayauth://platformapi/startapp?",
                     "appId=20000122&approveType=005&scope=kuaijie&prodcutId=WAP_FAST_LOGIN", info.description()));
}

void APayRoute::authByWapWithInfo(const APayAuthInfo&, const std::string& url) { webService_->openWithUrl(url, 1); }

void APayRoute::webServiceCloseWithParams(const std::shared_ptr<MQPWebService>&,
                                          const std::optional<ns::Dictionary>& params) {
  auto defaults = ns::UserDefaults::standardUserDefaults();
  auto endCode = defaults->stringForKey("ap_endcode");
  // The status falls back to the stored "ap_endcode", or to "6001" when that is unset or empty;
  // with no params and no end code, resultStatus is "6001".
  std::string code = endCode && !endCode->empty() ? *endCode : "6001";
  ns::Dictionary result;
  if (params) {
    std::string text;
    // The page's result is percent-decoded; a missing or undecodable one becomes the empty string.
    if (const auto raw = NSStringAPEX::textOf((*params)["result"])) text = NSStringAPEX::decode(*raw).value_or("");
    result.setObject(text, "result");
    // Under "ap_is12306", the first return_url pair of the decoded result is copied out:
    // "a=1&return_url=x" adds return_url "x", and a value containing '=' keeps only its text
    // before that '='.
    if (defaults->boolForKey("ap_is12306")) {
      for (const std::string& part : NSStringAPEX::split(text, "&")) {
        auto pieces = NSStringAPEX::split(part, "=");
        if (pieces.size() >= 2 && pieces[0] == "return_url") {
          result.setObject(pieces[1], "return_url");
          break;
        }
      }
    }
    ns::Value status = (*params)["end_code"];
    // end_code wins over resultStatus; with neither, the fallback code is used.
    if (status.isNil()) status = (*params)["resultStatus"];
    result.setObject(status.isNil() ? ns::Value(code) : status, "resultStatus");
    ns::Value memo = (*params)["memo"];
    result.setObject(memo.isNil() ? ns::Value("") : memo, "memo");
  } else {
    result = failure("", code);
  }
  deliver(result);
}
