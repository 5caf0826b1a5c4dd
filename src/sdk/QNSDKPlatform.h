// The game's platform module (tag 0): login, account switch, pay, role reports, anti-addiction
// and the user centre, each carried to the platform plugin; the module's callback receives the
// SDKActionCode results.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SModule.h"
#include "sdk/SPluginPlatform.h"

class QNSDKPlatform;
using QNSDKPlatformRef = std::shared_ptr<QNSDKPlatform>;

class QNSDKPlatform : public SModule {
 public:
  OBJC_CLASS(QNSDKPlatform)

  // The shared module, registered with SModuleManager when it is made.
  static QNSDKPlatformRef getInstance();

  QNSDKPlatform() : SModule(0) {}

  void doLogin();
  void doAccountSwitch();
  void doPay(const std::optional<ns::Dictionary>& params);
  void doAntiAddictionQuery();
  void doEnterPlatform();
  void onRoleLevelUpgrade(std::uint64_t newRoleLevel);
  void onRoleNameUpdate(const std::optional<std::string>& newRoleName);
  void setRoleInfo(const std::optional<ns::Dictionary>& params);
  void setHoverButtonLocation(std::uint64_t location);
  void setHoverButtonHidden(bool isHidden);
  // The user's property dictionary, or absent.
  std::optional<ns::Dictionary> getUser();
  bool isLogined();
  // Whether a pay of the login now is under way, from its command to its outcome.
  bool isPaying();
  bool hasPlatformUserCenter();
  // The same answer as hasPlatformUserCenter.
  bool hasPlatformUserEnter();

  // The platform plugin; raises objc::Exception "getPlugin" when there is none.
  SPluginPlatformRef getPlugin();

  static void resetForTesting();
};
