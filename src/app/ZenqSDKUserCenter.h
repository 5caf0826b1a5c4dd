// The user-center facade the platform binding calls, answered by the user-center SDK itself.
#pragma once

#include "sdk/wrapper/SUserCenterFacade.h"

// Holds no state of its own; every override forwards to the user-center SDK, wrapping or
// unwrapping login handles on the way.
class ZenqSDKUserCenter : public SUserCenterFacade {
 public:
  // Both callbacks are moved on to the SDK's login window unchanged.
  void loadLoginViewResultSuccess(LoginSuccess success, LoginFailed failed) override;
  void LoginOut() override;
  // Read from the SDK's login view controller each time it is asked.
  bool isLoginWindowOpen() override;
  // Only a handle obtained from login() carries the SDK's tie; any other handle reaches the SDK as
  // an empty one.
  void loadToPayVCWithroleid(const std::string& roleid, const std::string& money, const std::string& serverid,
                             const std::string& productName, const std::string& productDesc,
                             const std::optional<std::string>& attach, const SAccountLoginRef& login,
                             PaySuccess success, PayFailed faild) override;
  // The user centre's login now, handed across as the game-service side's handle.
  SAccountLoginRef login() override;
  bool isPlayTimeCovered() override;
  // Takes the same login handle rule as the pay call.
  void SetUserInfoDataWithRoleId(const std::optional<std::string>& roleId, const std::optional<std::string>& roleName,
                                 const std::optional<std::string>& roleLevel, const std::optional<std::string>& zoneId,
                                 const std::optional<std::string>& zoneName, const std::optional<std::string>& attach,
                                 const SAccountLoginRef& login, RoleResult block) override;
  void applicationOpenURLSourceApplicationAnnotation(const objc::ObjectRef& application, const ns::URLRef& url,
                                                     const ns::Value& sourceApplication,
                                                     const ns::Value& annotation) override;
  void applicationOpenURLOptions(const objc::ObjectRef& application, const ns::URLRef& url,
                                 const ns::Dictionary& options) override;
  // The SDK's orientation mask, returned without change.
  unsigned long applicationSupportedInterfaceOrientationsForWindow(const objc::ObjectRef& application,
                                                                   const objc::ObjectRef& window) override;
};
