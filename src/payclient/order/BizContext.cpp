/*
 * Builds the context dictionary afresh from constants, the "ap_type" default and the main bundle's
 * info, and writes it as compact JSON. appendBizContextIntoOrderStr finds an order's "bizcontext="
 * part, cuts it out, lays its JSON over the default dictionary through
 * getBizContextWithExBizContext and appends the result again. The result goes back in the quoted,
 * raw-brace or percent-encoded form the part came in.
 */
#include "payclient/order/BizContext.h"

#include <algorithm>

#include "payclient/NSStringAPEX.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UserDefaults.h"

OBJC_REGISTER(BizContext, NSObject) {}

namespace {

using S = NSStringAPEX;

// The first "{" ... "}" on one line, as a lazy "\{.*?\}" finds it.
std::optional<std::string> firstBraces(const std::string& text) {
  // Each '{' is tried in turn; a line break before a '}' abandons it and the search resumes after
  // the break, so "{a\n{b}" gives "{b}".
  std::size_t open = text.find('{');
  while (open != std::string::npos) {
    std::size_t end = text.find_first_of("}\n\r", open + 1);
    if (end == std::string::npos) return std::nullopt;
    if (text[end] == '}') return text.substr(open, end - open + 1);
    open = text.find('{', end);
  }
  return std::nullopt;
}

}  // namespace

ns::Dictionary BizContext::getBizContextDict() const {
  ns::Dictionary dict;
  dict.setObject(kAppKey, "appkey");
  dict.setObject("ios_lite", "ty");
  dict.setObject(std::string("h.a.") + kSdkVersion, "sv");
  // "sc" is present only when "ap_type" is exactly "urlpay".
  if (ns::UserDefaults::standardUserDefaults()->stringForKey("ap_type") == std::optional<std::string>("urlpay"))
    dict.setObject("h5tonative", "sc");
  auto bundle = ns::Bundle::mainBundle();
  ns::Dictionary info = bundle ? bundle->infoDictionary() : ns::Dictionary();
  // Without info both names are empty strings; with info, a missing key is simply left out.
  if (info.empty()) {
    dict.setObject("", "an");
    dict.setObject("", "av");
  } else {
    if (ns::Value id = info["CFBundleIdentifier"]; !id.isNil()) dict.setObject(id, "an");
    if (ns::Value version = info["CFBundleVersion"]; !version.isNil()) dict.setObject(version, "av");
  }
  return dict;
}

std::string BizContext::description() const { return ns::jsonString(getBizContextDict()); }

std::optional<std::string> BizContext::getBizContextWithExBizContext(const std::string& text) const {
  if (text.empty()) return std::nullopt;
  auto braces = firstBraces(text);
  if (!braces) return std::nullopt;
  auto given = NSStringAPEX::objectWithString(*braces).dictionary();
  if (!given) return std::nullopt;
  ns::Dictionary merged = getBizContextDict();
  // Entries of the given object replace defaults of the same name, so a given "sv" overrides
  // "h.a.3.5.7".
  merged.addEntriesFromDictionary(*given);
  return ns::jsonString(merged);
}

std::string BizContext::getBizContext() { return BizContext().description(); }

std::string BizContext::appendBizContextIntoOrderStr(const std::string& order) {
  // An order holding the sequence "\"&" is treated as quoted: it is split on that sequence and
  // rebuilt with quotes.
  bool quoted = S::contains(order, "\"&");
  BizContext context;
  std::string base = order;
  std::optional<std::string> merged;
  if (!S::contains(order, "bizcontext=")) {
    merged = context.description();
  } else {
    auto parts = S::split(order, quoted ? "\"&" : "&");
    // An order of one part, or with no part holding "bizcontext=", comes back unchanged.
    if (parts.size() < 2) return order;
    auto found = std::find_if(parts.begin(), parts.end(), [](const std::string& p) { return S::contains(p, "bizcontext="); });
    if (found == parts.end()) return order;
    std::string part = *found;
    std::string inOrder = part;
    // The part is cut together with its "&" unless it opens the order, and in quoted orders
    // together with the closing quote that the split removed.
    if (!S::hasPrefix(order, part)) inOrder = "&" + inOrder;
    if (quoted && (inOrder.empty() || inOrder.back() != '"')) inOrder += "\"";
    base = S::replaceAll(order, inOrder, "");
    // Stray "&" left at either end by the cut is trimmed.
    if (!base.empty() && base.front() == '&') base.erase(0, 1);
    if (!base.empty() && base.back() == '&') base.pop_back();
    // Quoted or brace-first text is read as it is; otherwise the part is percent-decoded first and
    // the merged JSON is encoded again.
    if (quoted || S::hasPrefix(part, "{")) {
      merged = context.getBizContextWithExBizContext(part);
    } else if (auto decoded = S::decode(part)) {
      if (auto m = context.getBizContextWithExBizContext(*decoded))
        merged = ns::stringByAddingPercentEscapesUsingEncoding(*m, ns::NSUTF8StringEncoding);
    }
  }
  // A context that cannot be merged is dropped, and the order comes back with no bizcontext at
  // all.
  if (!merged || merged->empty()) return base;
  return quoted ? base + "&bizcontext=\"" + *merged + "\"" : base + "&bizcontext=" + *merged;
}
