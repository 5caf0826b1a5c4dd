/*
 * Adapts the SDK's plugin platform to the user-center facade. Login, account switch, pay, role
 * report and the application's URL and orientation callbacks are passed to whichever facade is
 * installed at the time. The facade's answers come back as the plugin's verify, failure and
 * end-of-pay calls. The login and pay callbacks hold the plugin, and for pay also the pay under
 * way, only weakly, and they do nothing once either is gone. Facade calls made through userCenter
 * log the operation's name when no facade is installed; the URL forwards run the base class first.
 */
#include "sdk/wrapper/SPlatformWrapper.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "sdk/SPayAmount.h"
#include "sdk/SValueReaders.h"
#include "sdk/SDKLineBudget.h"
#include "sdk/SDKLog.h"
#include "sdk/wrapper/SUserCenterFacade.h"

OBJC_REGISTER(SPlatformWrapper, SBasePluginPlatform) {}

namespace {

// The installed user-center facade; its absence is logged with the operation that needed it.
std::shared_ptr<SUserCenterFacade> userCenter(const char* operation) {
  // The facade is looked up at each call, so one installed or replaced later is used by the next
  // operation.
  auto facade = SUserCenterFacade::current();
  if (!facade) SDKLog(ns::format("user center not available: %s not called", operation));
  return facade;
}

}  // namespace

void SPlatformWrapper::initSDK() {
  // Later calls do nothing, even when the first has not yet finished.
  if (didCallInitSDKMethod) return;
  didCallInitSDKMethod = true;
  doInitSDKSuccess();
}

void SPlatformWrapper::doLogin() { openLoginWindow(std::nullopt); }

void SPlatformWrapper::doReLogin(const std::optional<std::string>& spentBy) { openLoginWindow(spentBy); }

void SPlatformWrapper::openLoginWindow(const std::optional<std::string>& reLoginSpentBy) {
  SPluginPlatform::doLogin();
  didCallLoginMethod = true;
  // Before a successful init, a login request only starts init; the login window is not opened on
  // this call.
  if (!initSucceed) {
    initSDK();
    return;
  }
  auto facade = userCenter("loadLoginViewResultSuccess");
  if (!facade) return;
  auto self = weakSelf();
  facade->loadLoginViewResultSuccess(
      [self, reLoginSpentBy](const ns::Value& loginTime, const ns::Value& userName, const ns::Value& sign,
                             const ns::Value&) {
        auto plugin = self.lock();
        if (!plugin) return;
        ns::Dictionary values;
        // Only fields readable as text are set; a null or container value leaves its key out of
        // the values sent for verification. The fourth value is not used.
        if (auto text = STextValue(userName)) values.setObject(*text, "username");
        if (auto text = STextValue(sign)) values.setObject(*text, "sign");
        if (auto text = STextValue(loginTime)) values.setObject(*text, "logintime");
        // A login this window begins for the silent login again of the same account has no
        // silent login of its own.
        plugin->doLoginVerify(values, reLoginSpentBy);
      },
      [self](long, const ns::Value&) {
        // The failure's code and value are ignored, and every failure reports the same platform
        // login failure.
        if (auto plugin = self.lock()) plugin->doLoginFailure(SErrorPlatform::getLoginFailure());
      });
}

void SPlatformWrapper::doAccountSwitch() {
  SPluginPlatform::doAccountSwitch();
  auto current = SUserCenterFacade::current();
  // Guarded both by its own flag and by an open login window, so a second switch request,
  // including one made from inside doLogin, sends nothing.
  if (switchingAccount_ || (current && current->isLoginWindowOpen())) {
    SDKDebugLog("account switch already under way: nothing sent");
    return;
  }
  switchingAccount_ = true;
  // Logout, the logout report and the new login run in this order, and the flag clears only after
  // doLogin returns.
  if (auto facade = userCenter("LoginOut")) facade->LoginOut();
  doAccountSwitchLogoutSuccess();
  doLogin();
  switchingAccount_ = false;
}

void SPlatformWrapper::doPayByOrder(const SPayOrderRef& payOrder) {
  auto pay = payUnderWay();
  if (!payOrder || !pay) return;
  // The request and role this pay was asked with: another command may have replaced payInfo since.
  const SPayInfoRef& info = pay->payInfo();
  const SRoleInfoRef& role = pay->roleInfo();
  auto total = info ? info->totalCents() : std::nullopt;
  // A pay with no request or no total ends with a failure before any order goes to the facade.
  if (!total) {
    endPay(pay, SErrorPlatform::getPayFailure());
    return;
  }
  // The total the order was created for, so the pay centre charges what the order says.
  std::string money = SCentsText(*total);
  std::string roleId = role && role->roleId ? *role->roleId : std::string();
  std::string zoneId = role && role->zoneId ? *role->zoneId : std::string();
  auto facade = userCenter("loadToPayVCWithroleid");
  if (!facade) {
    // Nothing can take the order: it still ends once, unpaid.
    endPay(pay, SErrorPlatform::getPayFailure());
    return;
  }
  auto self = weakSelf();
  std::weak_ptr<SPayUnderWay> weakPay = pay;
  std::string orderId = payOrder->orderId().value_or("");
  // One outcome per pay: the pay ends with the first, and an ended pay hears nothing more.
  auto report = [self, weakPay, orderId, money](const SErrorRef& failure) {
    auto plugin = self.lock();
    auto ended = weakPay.lock();
    if (!plugin || !ended) return;
    SDKDebugLog(ns::format("pay %@: order %@, amount %@", failure ? "failed" : "succeeded", orderId, money));
    plugin->endPay(ended, failure);
  };
  // info is non-null here, since a total can only be found through it. Both outcome callbacks
  // share copies of report, so whichever fires first ends the pay.
  facade->loadToPayVCWithroleid(
      roleId, money, zoneId, info->productName.value_or(""), info->productDesc.value_or(""), payOrder->orderId(),
      pay->login(), [report](const ns::Value&, const ns::Value&) { report(nullptr); },
      [report](const ns::Value& message, long code, const ns::Value&) { report(payFailureOf(message, code)); });
}

SErrorRef SPlatformWrapper::payFailureOf(const ns::Value& message, long code) {
  const std::string* text = message.string();
  // Only the two known codes with a non-empty text message keep the facade's code and message. Any
  // other code, or a missing or empty message, gives the platform pay failure.
  if ((code != kPayFailureCode && code != kPayUnsettledCode) || !text || text->empty())
    return SErrorPlatform::getPayFailure();
  return SError::errorWithCode(code, *text);
}

SAccountLoginRef SPlatformWrapper::accountLogin() const {
  auto facade = SUserCenterFacade::current();
  return facade ? facade->login() : nullptr;
}

bool SPlatformWrapper::isPlayTimeCovered() const {
  auto facade = SUserCenterFacade::current();
  // Without a facade, play time counts as not covered.
  return facade && facade->isPlayTimeCovered();
}

// Answers the anti-addiction query at once with the fixed value 2, without asking the facade.
void SPlatformWrapper::doPlatformAntiAddiction() { doAntiAddictionQuerySuccess(2); }

void SPlatformWrapper::setRoleInfo(const std::optional<ns::Dictionary>& params) {
  // When applyRoleInfo turns the parameters down, nothing is reported.
  if (!applyRoleInfo(params)) return;
  auto role = roleInfo();
  // Reads one optional text member through a pointer to member; every field is absent when there
  // is no role.
  auto field = [&](const std::optional<std::string> SRoleInfo::*member) {
    return role ? (*role).*member : std::nullopt;
  };
  std::optional<std::string> level;
  // The level is written as an unsigned decimal text, so a level of 30 becomes "30".
  if (role) level = ns::format("%lu", static_cast<unsigned long>(role->roleLevel));
  auto facade = userCenter("SetUserInfoDataWithRoleId");
  if (!facade) return;
  // The role goes with the login it was reported under, whoever is logged in when it is sent.
  facade->SetUserInfoDataWithRoleId(field(&SRoleInfo::roleId), field(&SRoleInfo::roleName), level,
                                    field(&SRoleInfo::zoneId), field(&SRoleInfo::zoneName), std::string(),
                                    accountLogin(), &SPlatformWrapper::logRoleReportResult);
}

void SPlatformWrapper::logRoleReportResult(int result) {
  // Results 1, 2 and 0 get fixed texts; any other result is logged as its decimal number, so 7
  // becomes "7".
  std::string text = result == 1   ? "提交成功"
                     : result == 2 ? "信息不全"
                     : result == 0 ? "服务连接失败"
                                   : ns::format("%d", result);
  // (a page may set its role in a loop: each replaced report is answered, and answers are logged within a budget)
  std::string line = SDKLineBudget::shared().admit("role report", ns::format("KavoyuSDK设置角色信息：%@", text));
  // An empty line means the budget refused it, and nothing is logged.
  if (!line.empty()) ns::log(line);
}

void SPlatformWrapper::applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application,
                                                                     const ns::URLRef& url,
                                                                     const std::optional<std::string>& sourceApplication,
                                                                     const ns::Value& annotation) {
  SBasePluginPlatform::applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication, annotation);
  auto facade = SUserCenterFacade::current();
  if (!facade) return;
  facade->applicationOpenURLSourceApplicationAnnotation(
      application, url, sourceApplication ? ns::Value(*sourceApplication) : ns::Value(), annotation);
}

void SPlatformWrapper::applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                                 const ns::Dictionary& options) {
  SBasePluginPlatform::applicationOpenURLOptions(application, url, options);
  if (auto facade = SUserCenterFacade::current()) facade->applicationOpenURLOptions(application, url, options);
}

std::optional<unsigned long> SPlatformWrapper::applicationSupportedInterfaceOrientationsForWindow(
    const SApplicationRef& application, const std::shared_ptr<ui::Window>& window) {
  auto facade = SUserCenterFacade::current();
  if (!facade) return std::nullopt;
  // With no facade, no orientation answer is given, and the choice is left to the caller.
  return facade->applicationSupportedInterfaceOrientationsForWindow(application, window);
}
