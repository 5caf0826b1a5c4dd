#include "app/EmulatedWalletApp.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "usercenter/account/ShareVale.h"

namespace {

std::string braced(const std::string& text) {
  auto allowed = ns::CharacterSet::URLQueryAllowedCharacterSet().removingCharactersInString(";{}=&");
  return "%7B" + ns::stringByAddingPercentEncodingWithAllowedCharacters(text, allowed).value_or("") + "%7D";
}

}  // namespace

std::string EmulatedWalletApp::returnURL(const std::string& returnScheme, const std::string& status) {
  const std::string memo = status == "9000" ? "" : status == "6001" ? "用户中途取消" : "支付未完成";
  return returnScheme + "://safepay/?resultStatus=" + braced(status) + ";memo=" + braced(memo) +
         ";result=" + braced(status == "9000" ? "success=true" : "");
}

ui::EmulatedAppRef EmulatedWalletApp::install(const GameHostWalletApp& setting) {
  auto wallet = ui::EmulatedApps::shared().install("wallet", {kScheme});
  wallet->setSwitchesToFront(true);
  wallet->setHandler([setting](const ns::URLRef& url, const std::string&) {
    ns::log(ns::format("wallet app: asked to pay (%@), answers %@ in %@ s", url ? url->host().value_or("") : "",
                       setting.status, std::to_string(setting.delay)));
    const std::string scheme = ns::format("ZenqorAPayScheme%@", ShareVale::sharedInstance()->gameID());
    auto back = ns::URL::URLWithString(returnURL(scheme, setting.status));
    dispatch::after(setting.delay, dispatch::main(), [back] { ui::EmulatedApps::shared().returnToHost(back); });
  });
  return wallet;
}
