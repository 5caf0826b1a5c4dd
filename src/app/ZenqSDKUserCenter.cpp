#include "app/ZenqSDKUserCenter.h"

#include "usercenter/account/ZenqSDK.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"

void ZenqSDKUserCenter::loadLoginViewResultSuccess(LoginSuccess success, LoginFailed failed) {
  ZenqSDK::loadLoginViewResultSuccess(std::move(success), std::move(failed));
}

void ZenqSDKUserCenter::LoginOut() { ZenqSDK::LoginOut(); }

bool ZenqSDKUserCenter::isLoginWindowOpen() { return ZQAlterLoginVC::openLoginVC() != nullptr; }

void ZenqSDKUserCenter::loadToPayVCWithroleid(const std::string& roleid, const std::string& money,
                                              const std::string& serverid, const std::string& productName,
                                              const std::string& productDesc, const std::optional<std::string>& attach,
                                              std::uint64_t session, PaySuccess success, PayFailed faild) {
  ZenqSDK::loadToPayVCWithroleid(roleid, money, serverid, productName, productDesc, attach, session,
                                 std::move(success), std::move(faild));
}

std::uint64_t ZenqSDKUserCenter::loginSession() { return ZenqSDK::loginSession(); }

bool ZenqSDKUserCenter::keepGameLogin(std::uint64_t session, objc::ObjectRef gameLogin) {
  return ZenqSDK::keepGameLogin(session, std::move(gameLogin));
}

objc::ObjectRef ZenqSDKUserCenter::gameLogin() { return ZenqSDK::gameLogin(); }

std::shared_ptr<void> ZenqSDKUserCenter::whenLoginEnds(std::uint64_t session, std::function<void()> ended) {
  return ZenqSDK::whenLoginEnds(session, std::move(ended));
}

bool ZenqSDKUserCenter::isPlayTimeCovered() { return ZenqSDK::isPlayTimeCovered(); }

void ZenqSDKUserCenter::SetUserInfoDataWithRoleId(const std::optional<std::string>& roleId,
                                                  const std::optional<std::string>& roleName,
                                                  const std::optional<std::string>& roleLevel,
                                                  const std::optional<std::string>& zoneId,
                                                  const std::optional<std::string>& zoneName,
                                                  const std::optional<std::string>& attach, RoleResult block) {
  ZenqSDK::SetUserInfoDataWithRoleId(roleId, roleName, roleLevel, zoneId, zoneName, attach, std::move(block));
}

void ZenqSDKUserCenter::applicationOpenURLSourceApplicationAnnotation(const objc::ObjectRef& application,
                                                                      const ns::URLRef& url,
                                                                      const ns::Value& sourceApplication,
                                                                      const ns::Value& annotation) {
  ZenqSDK::applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication, annotation);
}

void ZenqSDKUserCenter::applicationOpenURLOptions(const objc::ObjectRef& application, const ns::URLRef& url,
                                                  const ns::Dictionary& options) {
  ZenqSDK::applicationOpenURLOptions(application, url, options);
}

unsigned long ZenqSDKUserCenter::applicationSupportedInterfaceOrientationsForWindow(const objc::ObjectRef& application,
                                                                                   const objc::ObjectRef& window) {
  return ZenqSDK::applicationSupportedInterfaceOrientationsForWindow(application, window);
}
