/*
 * Turns an order or authorisation string into a result dictionary for the caller. payOrder,
 * payUrlOrder and auth_V2WithInfo first reject missing, repeated or too-frequent requests.
 * payWithType then records the executing order, callback and scheme, tries to open a wallet URL
 * scheme, and otherwise asks the processor for a route config that handleRouteConfig passes to the
 * route. A result comes back either through a return URL (processOrderWithPaymentResult,
 * processAuth_V2Result, processResultUrl) or through the route's block, and every path ends in
 * callbackWithResult, which reshapes "urlpay" results, calls the stored block and clears the
 * per-order state. State is shared through member fields and user-defaults keys such as "ap_type",
 * "ap_returl" and "ap_is12306", which one step writes and a later step reads back.
 */
#include "payclient/road/APaySDK.h"

#include <chrono>
#include <string_view>

#include "payclient/APayGatewaySettings.h"
#include "payclient/transport/APayNetwork.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/device/UIDeviceAPEX.h"
#include "payclient/gateway/APayProcessor.h"
#include "payclient/order/APConfig.h"
#include "payclient/order/APayAuthInfo.h"
#include "payclient/order/BizContext.h"
#include "payclient/road/APayRoute.h"
#include "payclient/track/MQPTrackManager.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ShownText.h"

namespace {

using S = NSStringAPEX;

std::shared_ptr<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

// A missing key reads as "", so checks such as stored("ap_type") == "auth" simply fail when
// nothing was stored.
std::string stored(const char* key) { return defaults()->stringForKey(key).value_or(""); }

const char* kMissingOrder = "\xE8\xAE\xA2\xE5\x8D\x95\xE7\xBC\xBA\xE5\xA4\xB1";                      // 订单缺失
const char* kDuplicateOrder = "\xE8\xAE\xA2\xE5\x8D\x95\xE9\x87\x8D\xE5\xA4\x8D";                    // 订单重复
const char* kRepeatIn2S = "\xE9\x87\x8D\xE5\xA4\x8D\xE8\xAF\xB7\xE6\xB1\x82(2S)";                   // 重复请求(2S)
const char* kRepeatAuth = "\xE9\x87\x8D\xE5\xA4\x8D\xE5\x94\xA4\xE8\xB5\xB7";                       // 重复唤起
const char* kNeedWallet = "\xE9\x9C\x80\xE8\xA6\x81\xE4\xB8\x8B\xE8\xBD\xBD\xE9\x92\xB1\xE5\x8C\x85";  // 需要下载钱包

// The order without its "apay_exterface_invoke_assign_sign" value, so two orders that differ
// only in that signature compare equal.
std::string withoutAssignSign(const std::string& order) {
  constexpr std::string_view kName = "apay_exterface_invoke_assign_sign";  // no destructor: any thread
  std::size_t at = order.find(kName);
  if (at == std::string::npos) return order;
  std::string head = order.substr(0, at);
  std::string tail = order.substr(at);
  std::size_t amp = tail.find('&');
  // "name=(.+?)&" needs one character of value before the "&"; "name=(.+)" takes the rest.
  bool hasValue = S::hasPrefix(tail, std::string(kName) + "=") && tail.size() > kName.size() + 1;
  // A name with no "=" or with nothing after it leaves the order unchanged.
  if (!hasValue) return order;
  if (amp != std::string::npos) {
    // Searching from two characters past the name skips "=" and one value character, so a "&"
    // directly after "=" counts as value, as ".+?" would take it.
    std::size_t end = tail.find('&', kName.size() + 2);
    if (end != std::string::npos) return head + tail.substr(end + 1);
  }
  return head;
}

// False both when the text does not parse as a URL and when the application declines to open it.
bool openURLText(const std::string& text) {
  auto url = ns::URL::URLWithString(text);
  return url && ui::Application::sharedApplication()->openURL(url);
}

// Finds "<request_token>...</request_token>" on one line.
std::string requestToken(const std::string& text) {
  constexpr std::string_view kOpen = "<request_token>", kClose = "</request_token>";  // no destructor: any thread
  std::size_t from = 0;
  // Each opening tag is tried in turn. The first one whose closing tag comes before any line break
  // wins; when a break comes first, the search resumes at that break. Once no closing tag follows,
  // the result is "".
  while ((from = text.find(kOpen, from)) != std::string::npos) {
    std::size_t close = text.find(kClose, from + kOpen.size());
    std::size_t newline = text.find_first_of("\n\r", from);
    if (close == std::string::npos) return "";
    if (newline == std::string::npos || newline > close) return text.substr(from + kOpen.size(), close - from - kOpen.size());
    from = newline;
  }
  return "";
}

}  // namespace

std::shared_ptr<APaySDK> APaySDK::defaultService() {
  // The heap-held pointer is never freed, so the instance lives to process exit and no static
  // destructor runs. Every call returns the same object.
  static auto* instance = new std::shared_ptr<APaySDK>(std::make_shared<APaySDK>());
  return *instance;
}

APaySDK::APaySDK() : route_(APayRoute::make()), processor_(std::make_shared<APayProcessor>()) {}

// ---- pay road ----

void APaySDK::payOrder(const std::string& order, const std::string& scheme, APayCompletionBlock callback) {
  payOrder(order, false, scheme, std::move(callback));
}

void APaySDK::payOrder(const std::string& order, bool dynamicLaunch, const std::string& scheme,
                       APayCompletionBlock callback) {
  if (!checkValidityWithOrderStr(order, callback)) return;
  payWithType("pay", order, scheme, dynamicLaunch, std::move(callback));
}

void APaySDK::payUrlOrder(const std::string& order, const std::string& scheme, APayCompletionBlock callback) {
  if (!checkValidityWithOrderStr(order, callback)) return;
  payWithType("urlpay", order, scheme, false, std::move(callback));
}

// Returns true as soon as an order can be read from the URL. The payment and its validity check
// run later on the main queue, so a rejection reaches the caller only through callback.
bool APaySDK::payInterceptorWithUrl(const std::string& url, const std::string& scheme, APayCompletionBlock callback) {
  auto order = fetchOrderInfoFromH5PayUrl(url);
  if (!order || order->empty()) return false;
  auto self = std::static_pointer_cast<APaySDK>(shared_from_this());
  std::string text = *order;
  dispatch::async(dispatch::main(), [self, text, scheme, callback] { self->payUrlOrder(text, scheme, callback); });
  return true;
}

// Checks run in order: missing gives "4000", the same order as the executing one gives "5000", and
// the same order apart from the assign signature also gives "5000" (both must contain it). Only
// then comes the throttle.
bool APaySDK::checkValidityWithOrderStr(const std::optional<std::string>& order, const APayCompletionBlock& block) {
  if (!order || order->empty()) {
    callback(block, kMissingOrder, "4000");
    return false;
  }
  if (*order == executingOrderStr_) {
    callback(block, kDuplicateOrder, "5000");
    return false;
  }
  static const char* kSign = "apay_exterface_invoke_assign_sign";
  if (S::contains(*order, kSign) && S::contains(executingOrderStr_, kSign) &&
      withoutAssignSign(*order) == withoutAssignSign(executingOrderStr_)) {
    callback(block, kDuplicateOrder, "5000");
    return false;
  }
  if (stopPayIn2S_) {
    callback(block, kRepeatIn2S, "4000");
    return false;
  }
  // The flag is set only after every check passes, so rejected calls never extend the 2-second
  // window.
  stopPayIn2S_ = true;
  std::weak_ptr<APaySDK> weak = std::static_pointer_cast<APaySDK>(shared_from_this());
  dispatch::after(2, dispatch::main(), [weak] {
    if (auto self = weak.lock()) self->stopPayIn2S_ = false;
  });
  return true;
}

// Example: `payment_inst="APAYHK"&x=1` takes the 13 characters after the match start, cuts at "&",
// drops quotes, lowercases and removes "apay", leaving "hk", which gives HongKong. Any other value
// is stored but gives Mainland. With no match, "" is stored.
unsigned APaySDK::area4OrderStr(const std::string& order) {
  std::size_t at = order.find("payment_inst=");
  if (at == std::string::npos) {
    defaults()->setObject("", "ap_paymenttype");
    return Mainland;
  }
  std::string value = order.substr(at + 13);
  value = value.substr(0, value.find('&'));
  value = S::replaceAll(S::lowercase(S::replaceAll(value, "\"", "")), "apay", "");
  defaults()->setObjectIfStorable(value, "ap_paymenttype");
  return value == "hk" ? HongKong : Mainland;
}

void APaySDK::payWithType(const std::string& type, const std::string& orderGiven, const std::string& scheme,
                          bool dynamicLaunch, APayCompletionBlock callback) {
  // These fields are set before anything can fail, so handleRouteConfig, the result paths and
  // cleanData all see this order.
  executingOrderStr_ = orderGiven;
  completionBlock_ = std::move(callback);
  schemeStr_ = scheme;
  areaType_ = area4OrderStr(orderGiven);
  // An express-gateway order never tries the wallet and always goes to the processor.
  bool expressGateway = S::contains(orderGiven, "paymethod=\"expressGateway\"");
  defaults()->setObject(type.empty() ? std::string("pay") : type, "ap_type");
  // Orders already in the "new_external_info==" form that fetchOrderInfoFromH5PayUrl builds get no
  // biz context appended.
  std::string order = S::hasPrefix(orderGiven, "new_external_info==") ? orderGiven
                                                                       : BizContext::appendBizContextIntoOrderStr(orderGiven);
  std::weak_ptr<APaySDK> weak = std::static_pointer_cast<APaySDK>(shared_from_this());
  // The result goes to this order's caller only while it is still the order being paid.
  const std::uint64_t serial = ++orderSerial_;
  // Returns null both when the SDK is gone and when a later payWithType has raised the serial, so
  // a processor answer for a replaced order reaches neither handleRouteConfig nor the caller.
  // Return URLs do not pass through this check.
  auto current = [weak, serial]() -> std::shared_ptr<APaySDK> {
    auto self = weak.lock();
    if (self && self->orderSerial_ != serial) {
      ns::log("APaySDK: an answer for an order a newer one replaced is dropped");
      return nullptr;
    }
    return self;
  };
  APayCompletionBlock resultBlock = [current](const ns::Dictionary& result) {
    if (auto self = current()) self->callbackWithResult(result);
  };
  MQPTrackManager::shared()->transactionWillStart(order);
  // processResultUrl reads this flag to copy "return_url" into the result.
  defaults()->setBool(S::contains(order, "service=apay.acquire.mr.ord.createandpay"), "ap_is12306");
  std::string payload = APayRoute::walletLaunchPayload(order, schemeStr_);

  std::vector<std::string> schemes;
  bool tryWallet = !expressGateway;
  // The stored list is used only for a dynamic launch. A missing key falls back to the area
  // defaults, an empty list turns the wallet attempt off, and non-string entries are skipped.
  auto launchList = dynamicLaunch ? defaults()->arrayForKey("ap_launch_scheme") : std::nullopt;
  if (launchList) {
    for (const ns::Value& s : *launchList)
      if (s.isString()) schemes.push_back(s.str());
    tryWallet = tryWallet && !launchList->empty();
  } else if (areaType_ == HongKong) {
    schemes = {"apayhkmatrixbwf0cml3", "apayhk"};
  } else {
    schemes = {"apaymatrixbwf0cml3", "apminipayauth"};
  }

  // The platform opens URLs on the main thread only; the caller waits here as it would for
  // the launch on a background queue.
  bool opened = false;
  // Schemes are tried in list order, and the first one the platform opens stops the loop.
  if (tryWallet)
    for (const std::string& walletScheme : schemes)
      if ((opened = openURLText(ns::format("%@://apayclient/?%@", walletScheme, payload)))) break;
  // Once the wallet is open, the result arrives later as a URL. One became-active observer is
  // added (none if one exists); it clears the executing order and scheme but keeps
  // completionBlock_, so that result can still reach the caller.
  if (opened) {
    dispatch::async(dispatch::main(), [weak] {
      auto self = weak.lock();
      if (!self || self->activeObserver_) return;
      self->activeObserver_ = ns::NotificationCenter::defaultCenter().addObserverForName(
          ui::UIApplicationDidBecomeActiveNotification, nullptr, nullptr, [weak](const ns::Notification&) {
            if (auto s = weak.lock()) s->cleanInfoWhenGoPortal();
          });
    });
    return;
  }
  // Without a wallet, the processor chooses the route. Both the config and the final result go
  // through the serial check.
  processor_->processOrder(order, [current, resultBlock](const ns::Dictionary& config) {
    if (auto self = current()) self->handleRouteConfig(config, resultBlock);
  });
}

// ---- authorisation ----

void APaySDK::auth_V2WithInfo(const std::string& info, const std::string& scheme, APayCompletionBlock callback) {
  // Keeps its own 2-second throttle, apart from the pay one, and skips the missing or duplicate
  // checks. Its rejection is always built with pay-shaped keys, whatever "ap_type" holds.
  if (stopAuthIn2S_) {
    if (callback) callback(ns::Dictionary{{"memo", kRepeatAuth}, {"result", ""}, {"resultStatus", "4000"}});
    return;
  }
  stopAuthIn2S_ = true;
  std::weak_ptr<APaySDK> weak = std::static_pointer_cast<APaySDK>(shared_from_this());
  dispatch::after(2, dispatch::main(), [weak] {
    if (auto self = weak.lock()) self->stopAuthIn2S_ = false;
  });
  // Storing "auth" as the type is what lets processAuth_V2Result accept the return URL.
  payWithType("auth", info, scheme, false, std::move(callback));
}

void APaySDK::authWithInfo(const APayAuthInfo& info, APayCompletionBlock callback) {
  // When the auth URL opens, the answer comes back by URL through processAuthResult, which uses
  // this stored block.
  completionBlock_ = std::move(callback);
  if (openURLText(ns::format("%@%@&%@", "apayauth://platformapi/startapp?",
                             "appId=20000122&approveType=005&scope=kuaijie&prodcutId=WAP_FAST_LOGIN", info.description())))
    return;
  std::weak_ptr<APaySDK> weak = std::static_pointer_cast<APaySDK>(shared_from_this());
  // The processor's callback outlives the caller's reference, so it keeps its own object built
  // from the app ID, pid and redirect URI.
  auto infoCopy = std::make_shared<APayAuthInfo>(info.appID(), info.pid(), info.redirectUri());
  processor_->processAuthInfo(info, [weak, infoCopy](const ns::Dictionary& answer) {
    auto self = weak.lock();
    if (!self) return;
    if (answer.contains("error")) return self->callbackWithResult(ns::Dictionary{{"error", answer["error"]}});
    // Only a cashier-type command continues. Any other command ends here without calling back.
    if (routeTypeWithConfig(answer["command"].str()) != 4) return;
    ns::Value params = answer["params"];
    // A nil "params" becomes "" so the dictionary always holds the key, as in handleRouteConfig.
    ns::Dictionary extern_{{"url", answer["url"]}, {"params", params.isNil() ? ns::Value("") : params}};
    self->route_->authWithInfo(*infoCopy, 4, extern_, [weak](const ns::Dictionary& result) {
      if (auto s = weak.lock()) s->callbackWithResult(result);
    });
  });
}

void APaySDK::processAuth_V2Result(const ns::URLRef& url, APayCompletionBlock standby) {
  // Acts only when the last request stored "auth". The block saved at start wins, and standby is
  // used only when that block was cleared.
  if (stored("ap_type") != "auth") return;
  processResultUrl(url, completionBlock_ ? completionBlock_ : std::move(standby));
}

// For the query "a=1&b=2" the result is {a: "1", b: "2"}. A part with no "=" or with more than
// one, such as "s=ab=c", is dropped, and values stay percent-encoded. A null URL still calls back
// with an empty dictionary.
void APaySDK::processAuthResult(const ns::URLRef& url, APayCompletionBlock standby) {
  if (!completionBlock_) completionBlock_ = std::move(standby);
  ns::Dictionary result;
  for (const std::string& part : S::split(url ? url->query().value_or("") : "", "&")) {
    auto pieces = S::split(part, "=");
    if (pieces.size() == 2) result.setObject(pieces[1], pieces[0]);
  }
  callbackWithResult(result);
}

// ---- results ----

void APaySDK::processOrderWithPaymentResult(const ns::URLRef& url, APayCompletionBlock standby) {
  std::string type = stored("ap_type");
  // Authorisation results are left to processAuth_V2Result.
  if (type != "pay" && type != "urlpay") return;
  processResultUrl(url, std::move(standby));
}

ns::Dictionary APaySDK::dictionaryFromRegular(const std::string& text) {
  // Reads what "(\w+)=\{(.+?)(?=\}(;|$))" matches, in one pass: a word, "={", then the shortest
  // value (one character or more, within one line) that a "}" ending the text or followed by
  // ";" closes. Linear in the text, so a long return URL cannot stall or exhaust the stack.
  ns::Dictionary result;
  const std::size_t n = text.size();
  auto isWord = [&](std::size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and above count as word characters, so UTF-8 letters can be part of a key.
    return std::isalnum(c) || c == '_' || c >= 0x80;
  };
  auto closesAt = [&](std::size_t k) {
    // A "}" followed by one final "\n" also closes, as "$" matches before a trailing newline.
    return text[k] == '}' && (k + 1 == n || text[k + 1] == ';' || (k + 2 == n && text[k + 1] == '\n'));
  };
  // Both cursors only move forward, each call starting from the larger of the cursor and its
  // argument. A cursor already past the argument still marks the first match, because the earlier
  // scan covered the gap.
  std::size_t close = 0, newline = 0;  // the next closing "}" and line break at or after a point
  auto nextClose = [&](std::size_t from) {
    if (close < from) close = from;
    while (close < n && !closesAt(close)) ++close;
    return close;
  };
  auto nextNewline = [&](std::size_t from) {
    if (newline < from) newline = from;
    while (newline < n && text[newline] != '\n' && text[newline] != '\r') ++newline;
    return newline;
  };
  std::size_t i = 0;
  while (i < n) {
    if (!isWord(i)) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < n && isWord(i)) ++i;
    // At least one character must follow "={". Otherwise scanning resumes after the word, so a key
    // is never read twice.
    if (i + 2 >= n || text[i] != '=' || text[i + 1] != '{') continue;
    std::size_t valueStart = i + 2;
    std::size_t end = nextClose(valueStart + 1);
    // With no closer, or with a line break before it, this key is skipped and scanning continues.
    if (end >= n || nextNewline(valueStart) < end) continue;
    result.setObject(text.substr(valueStart, end - valueStart), text.substr(start, i - start));
    // Resuming at the "}" works because it is not a word character and is stepped over next.
    i = end;
  }
  return result;
}

void APaySDK::processResultUrl(const ns::URLRef& url, APayCompletionBlock callback) {
  // Only URLs whose host is "safepay" are handled.
  if (!url || url->host() != std::optional<std::string>("safepay")) return;
  // A standby callback replaces the stored block when none is stored or the pending request is not
  // "urlpay". A "urlpay" request keeps its own block.
  if (callback && (!completionBlock_ || stored("ap_type") != "urlpay")) completionBlock_ = std::move(callback);
  std::string rawQuery = url->query().value_or("");
  std::string query = S::decode(rawQuery).value_or("");
  ns::Dictionary result;
  ns::Value json = S::objectWithString(query);
  // A JSON object yields its "memo" dictionary, or an empty one when memo is not a dictionary. Any
  // other text is read as key={value} pairs.
  if (json.isDictionary()) {
    result = json["memo"].dictionary().value_or(ns::Dictionary()).mutableCopy();
  } else {
    result = dictionaryFromRegular(query);
  }
  // The capitalised key is renamed and its value turned into text, so callers always read
  // "resultStatus".
  if (result.contains("ResultStatus")) {
    ns::Value status = result["ResultStatus"];
    result.removeObjectForKey("ResultStatus");
    result.setObject(S::textOf(status).value_or(""), "resultStatus");
  }
  if (defaults()->boolForKey("ap_is12306")) {
    // The raw query is searched, and the first "return_url" is decoded. Only the text between its
    // first and second "=" is kept.
    for (const std::string& part : S::split(rawQuery, "&")) {
      auto pieces = S::split(part, "=");
      if (pieces.size() >= 2 && pieces[0] == "return_url") {
        result.setObject(S::decode(pieces[1]).value_or(""), "return_url");
        break;
      }
    }
  }
  callbackWithResult(result);
}

void APaySDK::callbackWithResult(const ns::Dictionary& given) {
  ns::Dictionary result = given;
  if (auto token = processTradeToken(result); token && !token->empty())
    defaults()->setObjectIfStorable(*token, "com.apay.apaySDK.tradeToken");
  if (stored("ap_type") == "urlpay") {
    std::string address;
    const auto text = S::textOf(result["result"]);
    if (text && !text->empty()) {
      // Quoted new-model values are taken as they stand, and old-model values are percent-decoded.
      bool quoted = isNewModelResult(*text);
      address = valueFromResult(*text, "call_back_url", quoted).value_or("");
      if (!quoted) address = S::decode(address).value_or("");
    }
    // The cashier and the wallet may give the status as a number: 9000 is as paid as "9000".
    const ns::Value given = result["resultStatus"];
    // A missing status counts as "6001".
    std::string status = S::textOf(given).value_or("6001");
    if (address.empty()) {
      std::string returl = stored("ap_returl");
      if (!returl.empty()) {
        address = S::decode(returl).value_or("");
        if (S::hasPrefix(address, "http") && !S::hasPrefix(address, "http://") && !S::hasPrefix(address, "https://"))
          address = S::decode(address).value_or("");
      } else if (status == "9000") {
        // The success page comes from "ap_succreturl", which fetchOrderInfoFromH5PayUrl stores.
        address = stored("ap_succreturl");
      }
    }
    result = ns::Dictionary{{"isProcessUrlPay", "1"}, {"returnUrl", address}, {"resultCode", status}};
  }
  // The block is copied before the call, and cleanData then clears it, so a second result for the
  // same request finds no block.
  if (auto block = completionBlock_) block(result);
  cleanData();
  MQPTrackManager::shared()->transactionDidFinish();
  // The config is refreshed after each delivered result.
  processor_->processGetConfigInfo([](const ns::Dictionary& answer) { APConfig::updateConfig(answer); });
}

// The shape follows the stored "ap_type". "pay" adds result and resultStatus, "urlpay" adds
// isProcessUrlPay, returnUrl and resultCode, and any other type gets memo only.
// checkValidityWithOrderStr calls this before payWithType stores the new type, so the previous
// request's type decides.
void APaySDK::callback(const APayCompletionBlock& block, const std::string& memo, const std::string& status) {
  if (!block) return;
  ns::Dictionary result{{"memo", memo}};
  std::string type = stored("ap_type");
  if (type == "pay") {
    result.setObject("", "result");
    result.setObject(status, "resultStatus");
  } else if (type == "urlpay") {
    result.setObject("1", "isProcessUrlPay");
    result.setObject("", "returnUrl");
    result.setObject(status, "resultCode");
  }
  block(result.copy());
}

std::optional<std::string> APaySDK::processTradeToken(const ns::Dictionary& result) {
  const auto text = S::textOf(result["result"]);
  if (!text || text->empty()) return std::nullopt;
  return valueFromResult(*text, "trade_token", isNewModelResult(*text));
}

bool APaySDK::isNewModelResult(const std::string& text) {
  // True when the character right after the first "=" is a quote: `a="1"` is new model, `a=1` is
  // not.
  std::size_t equals = text.find('=');
  return !text.empty() && equals != std::string::npos && equals + 1 < text.size() && text[equals + 1] == '"';
}

std::optional<std::string> APaySDK::valueFromResult(const std::string& text, const std::string& key, bool isNewModel) {
  if (text.empty()) return std::nullopt;
  // Example: `trade_token="T1"&ok="1"` split on `"&` gives `trade_token="T1`. One character after
  // the key is skipped and the quotes are stripped, giving T1. Matching is by prefix, and a part
  // with nothing after the key and one character is skipped.
  for (const std::string& part : S::split(text, isNewModel ? "\"&" : "&")) {
    if (!S::hasPrefix(part, key) || part.size() <= key.size() + 1) continue;
    std::string value = part.substr(key.size() + 1);
    if (isNewModel) {
      if (!value.empty() && value.front() == '"') value.erase(0, 1);
      if (!value.empty() && value.back() == '"') value.pop_back();
    }
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> APaySDK::fetchOrderInfoFromH5PayUrl(const std::string& url) {
  if (url.empty()) return std::nullopt;
  std::string cashier = APayGatewaySettings::cashierHost();
  auto jsonForm = [&]() -> std::optional<std::string> {
    defaults()->setObject("", "ap_returl");
    return "new_external_info==" + ns::jsonString(ns::Dictionary{{"url", url}, {"bizcontext", BizContext::getBizContext()}});
  };
  // The checks run in order: a cashier assign page with one of two services, a REST page carrying
  // a request token, a trade_pay page, then the cashier mobile page. The first match wins.
  if (S::contains(url, cashier + "/home/exterfaceAssign.htm") &&
      (S::contains(url, "service=apay.wap.create.direct.pay.by.user") || S::contains(url, "service=create_forex_trade_wap")))
    return jsonForm();

  std::string restPath;
  for (const std::string& host : {APayGatewaySettings::wapPayGatewayHost(), cashier}) {
    std::string marker = host + "/service/rest.htm";
    if (std::size_t at = url.find(marker); at != std::string::npos) {
      // std::min keeps substr in range when the URL ends right at the marker. The extra character
      // skipped is the one after the marker.
      restPath = url.substr(std::min(url.size(), at + marker.size() + 1));
      break;
    }
  }
  if (!restPath.empty() && S::contains(restPath, "request_token")) {
    for (const std::string& part : S::split(restPath, "&")) {
      std::size_t equals = part.find('=');
      if (equals == std::string::npos || part.substr(0, equals) != "req_data") continue;
      std::string token = requestToken(S::decode(part.substr(equals + 1)).value_or(""));
      if (!token.empty()) {
        defaults()->setObject("", "ap_returl");
        return ns::format("_input_charset=\"utf-8\"&ordertoken=\"%@\"&pay_channel_id=\"apay_sdk\"", token);
      }
      // Only the first "req_data" part is examined, even if it holds no token.
      break;
    }
  }

  for (const std::string& host : APayGatewaySettings::tradePayHosts()) {
    std::string marker = host + "/w/trade_pay.do";
    std::size_t at = url.find(marker);
    if (at == std::string::npos) continue;
    std::string query = url.substr(std::min(url.size(), at + marker.size() + 1));
    if (query.empty()) break;
    auto parts = S::split(query, "\"&");
    // Quoted `k="v"&` forms split on `"&`, with a fallback to "&" when that gives fewer than two
    // parts.
    if (parts.size() < 2) parts = S::split(query, "&");
    ns::Dictionary fields;
    for (const std::string& part : parts) {
      std::size_t equals = part.find('=');
      if (equals == std::string::npos) continue;
      std::string key = part.substr(0, equals), value = part.substr(equals + 1);
      if (key.empty() || value.empty()) continue;
      if (value.front() == '"') value.erase(0, 1);
      if (!value.empty() && value.back() == '"') value.pop_back();
      fields.setObject(value, key);
    }
    auto first = [&](std::initializer_list<const char*> keys) -> ns::Value {
      for (const char* k : keys)
        if (fields.contains(k)) return fields[k];
      return ns::Value();
    };
    std::string tradeNo = first({"trade_no", "apay_trade_no"}).str();
    ns::Value payPhase = first({"payPhaseId", "pay_phase_id", "out_relation_id"});
    std::string appName = fields["app_name"].str();
    // A missing app_name is inferred from "cid" or from "sid"/"s_id"; the same keys then serve as
    // the extern token.
    if (appName.empty() && fields.contains("cid")) appName = "ali1688";
    else if (appName.empty() && (fields.contains("sid") || fields.contains("s_id"))) appName = "tb";
    std::string externToken = first({"extern_token", "cid", "sid", "s_id"}).str();
    ns::Value appenv = fields["appenv"];
    std::string returnUrl = fields["return_url"].str();
    std::string payOrderId = fields["pay_order_id"].str();
    // Without a trade number, app name and extern token, no further host is tried, and only the
    // mobile-page check remains.
    if (tradeNo.empty() || appName.empty() || externToken.empty()) break;
    if (!returnUrl.empty()) {
      // Every "http" of a plain-http return address becomes "https".
      if (S::hasPrefix(returnUrl, "http") && !S::hasPrefix(returnUrl, "https")) returnUrl = S::replaceAll(returnUrl, "http", "https");
      defaults()->setObjectIfStorable(returnUrl, "ap_returl");
    } else {
      std::string page = stored("ap_tbreturl");
      if (page.empty()) page = APayGatewaySettings::defaultPaySuccessPage();
      // "$OrderId$" is replaced by pay_order_id, or by the trade number when that is empty.
      page = S::replaceAll(page, "$OrderId$", payOrderId.empty() ? tradeNo : payOrderId);
      defaults()->setObject("", "ap_returl");
      defaults()->setObjectIfStorable(page, "ap_succreturl");
    }
    return ns::format("trade_no=\"%@\"&pay_phase_id=\"%@\"&biz_type=\"trade\"&biz_sub_type=\"TRADE\"&app_name=\"%@\""
                      "&extern_token=\"%@\"&appenv=\"%@\"&pay_channel_id=\"apay_sdk\"",
                      tradeNo, payPhase, appName, externToken, appenv);
  }
  if (S::contains(url, cashier + "/cashier/mobilepay.htm")) return jsonForm();
  return std::nullopt;
}

// ---- route ----

unsigned APaySDK::routeTypeWithConfig(const std::string& command) {
  // The values match APayRoute::Type: 1 Wallet, 2 Safepay, and anything else, including "", gives
  // 4 Cashier.
  if (command == "apminipayauth") return 1;
  if (command == "safepay") return 2;
  return 4;
}

void APaySDK::handleRouteConfig(const ns::Dictionary& config, APayCompletionBlock block) {
  if (config.contains("error")) {
    auto error = config["error"].as<ns::Error>();
    std::string memo = error ? error->localizedDescription() : std::string();
    // Error code 1000 gives "4000", and every other error "6002". The memo is "" when the value is
    // not an Error.
    std::string status = error && error->code() == 1000 ? "4000" : "6002";
    if (block) block(ns::Dictionary{{"memo", memo}, {"result", ""}, {"resultStatus", status}});
    return;
  }
  std::string command = S::textOf(config["command"]).value_or("");
  if (command == "confirm") {
    ns::Dictionary param = config["confirm_param"].dictionary().value_or(ns::Dictionary());
    auto optionalText = [&](const char* key) -> std::optional<std::string> {
      return S::textOf(param[key]);
    };
    std::vector<std::string> others;
    if (auto ok = optionalText("ok")) others.push_back(*ok);
    confirmAlert_ = APayAlertView::make(ui::shownServerText(optionalText("title")), ui::shownServerText(optionalText("message")),
                                        std::static_pointer_cast<APaySDK>(shared_from_this()), optionalText("cancel"), others);
    alertOkAction_ = param["ok_action"].dictionary().value_or(ns::Dictionary());
    alertCancelAction_ = param["cancel_action"].dictionary().value_or(ns::Dictionary());
    confirmAlert_->show();
    // The caller is answered as soon as the alert shows, so the button pressed never changes this
    // result.
    if (block) block(ns::Dictionary{{"memo", kNeedWallet}, {"result", ""}, {"resultStatus", "4000"}});
    return;
  }
  unsigned type = routeTypeWithConfig(command);
  ns::Dictionary extern_;
  if (type == 4) {
    ns::Value params = config["params"];
    extern_ = ns::Dictionary{{"url", config["url"]}, {"params", params.isNil() ? ns::Value("") : params}};
  }
  // The route gets executingOrderStr_, the order as given, not the form with biz context that went
  // to the processor.
  route_->callWithInfo(executingOrderStr_, schemeStr_, type, extern_, std::move(block));
}

void APaySDK::alertViewClickedButtonAtIndex(const std::shared_ptr<APayAlertView>& alertView, long buttonIndex) {
  // Index 1 with an ok action whose command is "download" opens that action's "url".
  if (buttonIndex == 1 && S::textOf(alertOkAction_["command"]) == "download") {
    if (const auto url = S::textOf(alertOkAction_["url"])) openURLText(*url);
  }
  // Only the current alert's state is cleared, so a click on an older alert leaves a newer one
  // intact.
  if (alertView == confirmAlert_) {
    confirmAlert_ = nullptr;
    alertOkAction_ = ns::Dictionary();
    alertCancelAction_ = ns::Dictionary();
  }
}

// ---- other ----

std::string APaySDK::queryTidFactor(int factor) {
  switch (factor) {
    case 0: return UIDeviceAPEX::imei();
    case 1: return UIDeviceAPEX::imsi();
    case 2: {
      auto tid = UIDeviceAPEX::tid();
      // On the main thread it never waits, because queryTid is scheduled on the main queue.
      if ((tid && !tid->empty()) || ns::RunLoop::isMainThread()) return tid.value_or("");
      std::unique_lock<std::mutex> lock(tidMutex_);
      tid = UIDeviceAPEX::tid();
      if (!tid || tid->empty()) {
        if (tidCondition_) tidCondition_->notify_all();
        else tidCondition_ = std::make_shared<std::condition_variable>();
        auto condition = tidCondition_;
        std::weak_ptr<APaySDK> weak = std::static_pointer_cast<APaySDK>(shared_from_this());
        dispatch::after(0.005, dispatch::main(), [weak] {
          if (auto self = weak.lock()) self->queryTid();
        });
        // wait_for releases tidMutex_ while waiting, so onAdapterFinished can lock it and notify.
        // After 15 seconds the tid is read anyway and may still be "".
        condition->wait_for(lock, std::chrono::seconds(15));
        tidCondition_ = nullptr;
      }
      return UIDeviceAPEX::tid().value_or("");
    }
    case 3: return UIDeviceAPEX::clientKey();
    case 4: return UIDeviceAPEX::virtualImei();
    case 5: return UIDeviceAPEX::virtualImsi();
    case 6: return ns::format("%@|%@", UIDeviceAPEX::imei(), UIDeviceAPEX::imsi());
    default: return "";
  }
}

void APaySDK::queryTid() {
  // With a tid already present, the waiter is signalled at once. Otherwise it is signalled after
  // the processor answers, whatever the answer holds.
  if (auto tid = UIDeviceAPEX::tid(); tid && !tid->empty()) return onAdapterFinished();
  std::weak_ptr<APaySDK> weak = std::static_pointer_cast<APaySDK>(shared_from_this());
  processor_->processGenTid([weak](const ns::Dictionary&) {
    if (auto self = weak.lock()) self->onAdapterFinished();
  });
}

void APaySDK::onAdapterFinished() {
  std::lock_guard<std::mutex> lock(tidMutex_);
  if (tidCondition_) tidCondition_->notify_all();
}

void APaySDK::fetchSdkConfigWithBlock(std::function<void(ConfigFetch)> block) {
  if (stopFetchConfig_) {
    // Nothing is sent, and the caller still hears so, once, as it hears a fetch.
    if (block) dispatch::async(dispatch::main(), [block] { block(ConfigFetch::Throttled); });
    return;
  }
  stopFetchConfig_ = true;
  auto interval = defaults()->stringForKey("ap_stop_fetch_config_time");
  // With the key unset, the wait is 10 seconds.
  double seconds = static_cast<double>(ns::integerValue(interval.value_or("10")));
  std::weak_ptr<APaySDK> weak = std::static_pointer_cast<APaySDK>(shared_from_this());
  processor_->processGetConfigInfo([block, weak, seconds](const ns::Dictionary& answer) {
    APConfig::updateConfig(answer);
    if (block) block(answer.contains("error") ? ConfigFetch::Failed : ConfigFetch::Fetched);
    // The window starts only after the answer arrives, so with "30" stored no new fetch is sent
    // until 30 seconds after that answer.
    dispatch::after(seconds, dispatch::main(), [weak] {
      if (auto self = weak.lock()) self->stopFetchConfig_ = false;
    });
  });
}

void APaySDK::setUrl(const std::string& url) { APayNetwork::defaultClient()->setUrl(url); }

// Returns the token that callbackWithResult stored from an earlier result.
std::optional<std::string> APaySDK::fetchTradeToken() { return defaults()->stringForKey("com.apay.apaySDK.tradeToken"); }

bool APaySDK::isLogined() {
  auto tid = UIDeviceAPEX::tid();
  return tid && !tid->empty();
}

std::string APaySDK::currentVersion() { return UIDeviceAPEX::currentVersion(); }

void APaySDK::cleanData() {
  executingOrderStr_.clear();
  schemeStr_.clear();
  completionBlock_ = nullptr;
  // While the alert is still shown its actions are kept, because alertViewClickedButtonAtIndex
  // reads them.
  if (!confirmAlert_) {
    alertOkAction_ = ns::Dictionary();
    alertCancelAction_ = ns::Dictionary();
  }
  removeAPayObserver();
  defaults()->setObject("", "ap_paymenttype");
  defaults()->setObject("", "ap_endcode");
}

// Unlike cleanData, this keeps completionBlock_ and the stored defaults, so a result URL arriving
// later can still call back.
void APaySDK::cleanInfoWhenGoPortal() {
  executingOrderStr_.clear();
  schemeStr_.clear();
  removeAPayObserver();
}

void APaySDK::removeAPayObserver() {
  if (!activeObserver_) return;
  ns::NotificationCenter::defaultCenter().removeObserver(activeObserver_.get());
  // Clearing the handle lets the next payWithType register a fresh observer.
  activeObserver_ = nullptr;
}
