// The user-center operations the platform binding calls, as the user-center facade offers them
// (login window, logout, pay centre, role report, open-URL routing, orientations). The binding
// holds one process-wide facade; until the host installs one, each call logs that the user
// centre is missing and gives no answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "sdk/SAccountLogin.h"

class SUserCenterFacade {
 public:
  // (login time, user name, sign, real-name status)
  using LoginSuccess = std::function<void(const ns::Value& loginTime, const ns::Value& userName,
                                          const ns::Value& sign, const ns::Value& rzStatus)>;
  // (code, message); -9 is a logout chosen inside the user centre.
  using LoginFailed = std::function<void(long code, const ns::Value& message)>;
  using PaySuccess = std::function<void(const ns::Value& message, const ns::Value& amount)>;
  // (message, code, amount); the code is the pay centre's code text read as an integer.
  using PayFailed = std::function<void(const ns::Value& message, long code, const ns::Value& amount)>;
  // 1 reported, 2 a role field is empty (nothing sent), 0 the request failed.
  using RoleResult = std::function<void(int result)>;

  virtual ~SUserCenterFacade() = default;

  virtual void loadLoginViewResultSuccess(LoginSuccess success, LoginFailed failed) = 0;
  virtual void LoginOut() = 0;
  // Whether the user centre's login window is open (whoever opened it).
  virtual bool isLoginWindowOpen() = 0;
  // Opens the pay centre for a pay asked under `login` (login() then); when that login has ended
  // or the minors' cover is up, nothing opens and `faild` hears the failure.
  virtual void loadToPayVCWithroleid(const std::string& roleid, const std::string& money, const std::string& serverid,
                                     const std::string& productName, const std::string& productDesc,
                                     const std::optional<std::string>& attach, const SAccountLoginRef& login,
                                     PaySuccess success, PayFailed faild) = 0;
  // The handle of the user centre's login now; null when nobody is logged in.
  virtual SAccountLoginRef login() { return nullptr; }
  // Whether the minors' play-time cover is over the game.
  virtual bool isPlayTimeCovered() { return false; }
  // Reports the role for `login`, the login the game reported it under (0 once that has ended).
  virtual void SetUserInfoDataWithRoleId(const std::optional<std::string>& roleId,
                                         const std::optional<std::string>& roleName,
                                         const std::optional<std::string>& roleLevel,
                                         const std::optional<std::string>& zoneId,
                                         const std::optional<std::string>& zoneName,
                                         const std::optional<std::string>& attach, const SAccountLoginRef& login,
                                         RoleResult block) = 0;
  virtual void applicationOpenURLSourceApplicationAnnotation(const objc::ObjectRef& application, const ns::URLRef& url,
                                                             const ns::Value& sourceApplication,
                                                             const ns::Value& annotation) = 0;
  virtual void applicationOpenURLOptions(const objc::ObjectRef& application, const ns::URLRef& url,
                                         const ns::Dictionary& options) = 0;
  virtual unsigned long applicationSupportedInterfaceOrientationsForWindow(const objc::ObjectRef& application,
                                                                           const objc::ObjectRef& window) = 0;

  // The facade the binding calls; null until installed.
  static std::shared_ptr<SUserCenterFacade> current();
  static void setCurrent(std::shared_ptr<SUserCenterFacade> facade);
};
