#include "usercenter/pay/wallet/ZQPayPlug.h"
#include "platform/dispatch/MainThreadCheck.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResultCode.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/runtime/LoadHooks.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

std::shared_ptr<ZQPayPlug> ZQPayPlug::sharedInstance() {
  static core::NoDestructor<std::shared_ptr<ZQPayPlug>> instance(std::make_shared<ZQPayPlug>());
  return *instance;
}

std::string ZQPayPlug::returnScheme() { return ns::format(kReturnSchemeFormat, ShareVale::sharedInstance()->gameID()); }

void ZQPayPlug::doPay(const std::shared_ptr<ZQWalletTry>& attempt) {
  GAMEHOST_ASSERT_MAIN("wallet bridge");
  out_ = attempt;
  if (attempt && attempt->payWay == kWalletApp) APay(attempt);
}

void ZQPayPlug::APay(const std::shared_ptr<ZQWalletTry>& attempt) {
  GAMEHOST_ASSERT_MAIN("wallet bridge");
  if (!attempt) return;
  const std::string order = attempt->apayInfo ? ValueText::textOfValue(attempt->apayInfo->signStr) : std::string();
  std::weak_ptr<ZQWalletTry> weakTry = attempt;
  // Every result that does not come back through the wallet's return URL arrives here (a refused
  // order, a gateway error or refusal, the cashier's close): it is the order's result as much as
  // a return is. It is taken once per order, and only while its try is held.
  UserCenterNeighbours::payOrder()(order, returnScheme(), [weakTry](const ns::Value& resultDic) {
    ns::Log("回调 = %@", resultDic);
    auto held = weakTry.lock();
    if (!held || held->clientAnswered) return;
    held->clientAnswered = true;
    answer(*held, resultDic);
  });
}

bool ZQPayPlug::isRefusal(const ns::ErrorRef& error) {
  if (!error) return false;
  const long code = error->code();
  return code == 6001 || code == 4000 || code == 5000;
}

namespace {

constexpr const char* kTradeNumberKey = "out_trade_no";

// The value of the exact field "out_trade_no" in a JSON value, at any depth ("" if none).
std::string tradeNumberInJSON(const ns::Value& value, int depth = 0) {
  if (depth > 8) return "";
  if (auto object = value.dictionary()) {
    const ns::Value named = object->objectForKey(ns::Value(kTradeNumberKey));
    if (!named.isNil() && !named.isNull()) return ValueText::textOfValue(named);
    for (const auto& [key, inner] : *object) {
      std::string found = tradeNumberInJSON(inner, depth + 1);
      if (!found.empty()) return found;
    }
  }
  return "";
}

// A query string's fields, each name and value percent-decoded ("+" is a space).
std::vector<std::pair<std::string, std::string>> queryFields(const std::string& text) {
  auto decode = [](std::string part) {
    for (char& c : part)
      if (c == '+') c = ' ';
    return ns::stringByRemovingPercentEncoding(part).value_or(part);
  };
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('&', start), text.size());
    const std::string item = text.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (!item.empty())
      fields.emplace_back(decode(item.substr(0, eq)), eq == std::string::npos ? "" : decode(item.substr(eq + 1)));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::string ZQPayPlug::tradeNumberIn(const std::string& text) {
  // A result's text is JSON; a signed order string is a query string whose "biz_content" may
  // carry the order as JSON.
  ns::Value json = ns::boundedJSONObject(text);
  if (json.isDictionary()) return tradeNumberInJSON(json);
  std::string inContent;
  for (const auto& [name, value] : queryFields(text)) {
    if (name == kTradeNumberKey) return value;
    if (name == "biz_content") inContent = tradeNumberInJSON(ns::boundedJSONObject(value));
  }
  return inContent;
}

void ZQPayPlug::setAPayResultDic(const ns::Value& resultDic) {
  GAMEHOST_ASSERT_MAIN("wallet bridge");
  auto attempt = out_.lock();
  if (!attempt) return ns::log("A wallet result came with no order out; it changes nothing");
  answer(*attempt, resultDic);
}

void ZQPayPlug::answer(const ZQWalletTry& attempt, const ns::Value& resultDic) {
  if (!attempt.block) return;
  const ns::Value result = resultDic.isDictionary() ? resultDic["result"] : ns::Value();
  const std::string named = tradeNumberIn(ValueText::textOfValue(result));
  const std::string handed =
      attempt.apayInfo ? tradeNumberIn(ValueText::textOfValue(attempt.apayInfo->signStr)) : "";
  if (!named.empty() && named != handed) {
    ns::Log("A wallet result for order %@ is not the order out now; it changes nothing", named);
    return;
  }
  const ns::Value status = resultDic.isDictionary() ? resultDic["resultStatus"] : ns::Value();
  const ns::Value memo = resultDic.isDictionary() ? resultDic["memo"] : ns::Value();
  // The status is read wholly: one in no other form ("9000abc", 9000.5, true) is neither paid nor
  // refused, and only the server settles it.
  const std::optional<std::int64_t> statusCode = ns::resultCode(status);
  // The handler may let its own try go (a pay center that ends or starts the next try from it): a
  // copy is called on every path, so the running one is never destroyed under it.
  Handler handler = attempt.block;
  const unsigned long way = attempt.payWay;
  if (statusCode == 9000) {
    handler(way, kPaid, nullptr);
    return;
  }
  ns::Dictionary info;
  if (!memo.isNil()) info.setObject(memo, "ErrorInfo");
  const long code = static_cast<long>(statusCode.value_or(kUnreadableStatus));
  const bool cancelled = statusCode == 6001;
  handler(way, cancelled ? kCancelled : kFailed, ns::Error::make(cancelled ? kCancelledDomain : kFailedDomain, code, info));
}

OBJC_REGISTER(ZQPayPlug, NSObject) {}

// The facade's return-URL handling reaches the bridge through its neighbour slot.
OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 61, "ZQPayPlug setAPayResultDic") {
  UserCenterNeighbours::setAPayResultDic().exchange(
      [](const ns::Value& resultDic) { ZQPayPlug::sharedInstance()->setAPayResultDic(resultDic); });
}
