// The platform plugin's interface (tag 0): login, account switch, pay, role reports,
// anti-addiction and the user centre, and the values the game-service requests need (platform
// key, SDK version and parameters, custom request parameters). Here the queries answer nothing
// and the actions only write their debug line; the platform implementation overrides them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SPlugin.h"

class SPluginPlatform;
using SPluginPlatformRef = std::shared_ptr<SPluginPlatform>;

class SPluginPlatform : public SPlugin {
 public:
  OBJC_CLASS(SPluginPlatform)

  SPluginPlatform();

  virtual std::optional<std::string> getPlatformKey() { return std::nullopt; }
  virtual std::optional<std::string> getPlatformSDKVersion() { return std::nullopt; }
  virtual std::optional<ns::Dictionary> getPlatformSDKParams() { return std::nullopt; }
  // The logged-in user's property dictionary, absent before a login.
  virtual std::optional<ns::Dictionary> getUser() { return std::nullopt; }
  virtual bool hasPlatformUserCenter() { return false; }
  // Whether a pay of the login now is under way (none here).
  virtual bool isPaying() const { return false; }
  virtual std::optional<ns::Dictionary> getCustomRequestParams() { return std::nullopt; }
  // An interface-orientation mask, or absent.
  virtual std::optional<unsigned long> applicationSupportedInterfaceOrientationsForWindow(
      const SApplicationRef& application, const std::shared_ptr<ui::Window>& window) {
    return std::nullopt;
  }
  virtual std::optional<bool> shouldAutorotate() { return std::nullopt; }

  virtual void doLogin();
  virtual void doAccountSwitch();
  virtual void doPay(const std::optional<ns::Dictionary>& params);
  virtual void doAntiAddictionQuery();
  virtual void doEnterPlatform();
  virtual void onRoleLevelUpgrade(std::uint64_t newRoleLevel);
  virtual void onRoleNameUpdate(const std::optional<std::string>& newRoleName);
  virtual void setRoleInfo(const std::optional<ns::Dictionary>& params);
  virtual void setHoverButtonLocation(std::uint64_t location);
  virtual void setHoverButtonHidden(bool isHidden);
};
