/*
 * Turns gateway command text into command dictionaries. processJSCommand recognizes one piece by
 * its prefix and mostly splits it on single quotes, so quoted arguments land at odd indexes;
 * analyseJSCommand runs it over the ";"-separated pieces, saves any terminal id at once and keeps
 * the last wappay, h5pay or confirm as its result.
 */
#include "payclient/gateway/APayCommandParser.h"

#include "payclient/NSStringAPEX.h"
#include "payclient/device/UIDeviceAPEX.h"
#include "payclient/APayGatewaySettings.h"
#include "payclient/views/MMPTools.h"
#include "payclient/transport/APayBase64.h"

namespace {

using S = NSStringAPEX;

ns::Value confirm(const std::vector<std::string>& p) {
  if (p.size() != 13) return ns::Value();
  ns::Dictionary param{{"title", p[1]}, {"message", p[3]}, {"ok", p[5]}, {"cancel", p[7]}, {"ok_action", p[9]},
                       {"cancel_action", p[11]}};
  return ns::Dictionary{{"command", "confirm"}, {"confirm_param", param}};
}

ns::Value openweb(const std::vector<std::string>& p) {
  if (p.size() < 2) return ns::Value();
  ns::Dictionary command{{"command", "h5pay"}, {"url", p[1]}};
  // The title and the base64 options are each taken only when enough pieces are present; the url
  // alone is enough.
  if (p.size() >= 4) {
    ns::Dictionary params{{"title", p[3]}};
    if (p.size() >= 6) {
      // Options that are not base64 of a JSON object are left out.
      auto bytes = apBase64Decode(p[5]);
      ns::Value options = bytes ? MMPTools::dictFromData(ns::Value::data(*bytes)) : ns::Value();
      if (options.isDictionary()) params.setObject(options, "ap_h5_options");
    }
    command.setObject(params, "params");
  }
  return command;
}

}  // namespace

std::string APayCommandParser::walletPlusStorePage() {
  return "https://" + APayGatewaySettings::appStoreHost() + "/cn/app/wallet-plus/id100000001?mt=8";
}

ns::Value APayCommandParser::processJSCommand(const std::string& text) {
  if (S::hasPrefix(text, "js://update")) {
    auto p = S::split(text, "'");
    if (p.size() != 7) return ns::Value();
    return ns::Dictionary{{"command", "update_tid"}, {"tid", p[3]}, {"client_key", p[5]}};
  }
  if (S::hasPrefix(text, "js://wappay")) {
    auto p = S::split(text, "'");
    // Two quoted arguments (url, params) give 5 pieces, one argument gives 3.
    if (p.size() == 5) return ns::Dictionary{{"command", "wappay"}, {"url", p[1]}, {"params", p[3]}};
    if (p.size() == 3) return ns::Dictionary{{"command", "wappay"}, {"url", p[1]}};
    return ns::Value();
  }
  if (S::hasPrefix(text, "js://confirm")) return confirm(S::split(text, "'"));
  if (S::hasPrefix(text, "js://exit")) return ns::Dictionary{{"command", "exit"}};
  if (S::hasPrefix(text, "js://download")) {
    auto p = S::split(text, "(");
    // With exactly one "(" the url is what follows it, cut at a ")" if any; any other form falls
    // back to the store page.
    if (p.size() == 2) return ns::Dictionary{{"command", "download"}, {"url", p[1].substr(0, p[1].find(')'))}};
    return ns::Dictionary{{"command", "download"}, {"url", walletPlusStorePage()}};
  }
  if (S::hasPrefix(text, "loc:openweb")) return openweb(S::split(text, "'"));
  return ns::Value();
}

ns::Value APayCommandParser::analyseJSCommand(const std::string& text) {
  ns::Value result;
  for (const std::string& piece : S::split(text, ";")) {
    ns::Value command = processJSCommand(piece);
    auto dict = command.dictionary();
    if (!dict) continue;
    const std::string& name = (*dict)["command"].str();
    if (name == "update_tid") {
      UIDeviceAPEX::saveTid((*dict)["tid"].str(), (*dict)["client_key"].str());
    } else if (name == "wappay" || name == "h5pay") {
      result = dict->mutableCopy();
    } else if (name == "confirm") {
      // The ok and cancel actions are command texts themselves; each that parses is replaced by
      // its command, the others stay as text.
      ns::Dictionary param = (*dict)["confirm_param"].dictionary().value_or(ns::Dictionary()).mutableCopy();
      for (const char* key : {"ok_action", "cancel_action"}) {
        ns::Value parsed = processJSCommand(param[key].str());
        if (!parsed.isNil()) param.setObject(parsed, key);
      }
      result = ns::Dictionary{{"command", "confirm"}, {"confirm_param", param}};
    }
  }
  return result;
}
