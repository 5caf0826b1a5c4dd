// The platform plugin of this application: binds the game-service SDK to the user-center SDK
// through SUserCenterFacade.
// It opens the user-center login window and pay centre, logs out for an account switch, reports
// the role to the user centre and hands on the application's open-URL and orientation
// questions; every user-center answer becomes one of the base plugin's results.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/SBasePluginPlatform.h"

class SPlatformWrapper : public SBasePluginPlatform {
 public:
  OBJC_CLASS(SPlatformWrapper)

  std::optional<std::string> getPlatformKey() override { return std::string("dadodev"); }
  std::optional<std::string> getPlatformSDKVersion() override { return std::string("2.2"); }

  // Reports init success the first time.
  void initSDK() override;
  // Before init succeeded only starts init (which comes back here); then opens the login window.
  void doLogin() override;
  // Logs out of the user centre, reports the logout, and opens the login window again.
  void doAccountSwitch() override;
  // Opens the pay centre for the total, product and role of the pay the order was made for, with
  // the order number as extension data; the pay centre's first answer is the order's one outcome.
  void doPayByOrder(const SPayOrderRef& payOrder) override;
  // Adults only here: answers status 2 without asking the user centre.
  void doPlatformAntiAddiction() override;
  // The base checks and statistic, then the role report to the user centre.
  void setRoleInfo(const std::optional<ns::Dictionary>& params) override;

  void applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application, const ns::URLRef& url,
                                                     const std::optional<std::string>& sourceApplication,
                                                     const ns::Value& annotation) override;
  void applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                 const ns::Dictionary& options) override;
  std::optional<unsigned long> applicationSupportedInterfaceOrientationsForWindow(
      const SApplicationRef& application, const std::shared_ptr<ui::Window>& window) override;

  // The user centre's answer to a role report, as a log line.
  static void logRoleReportResult(int result);

 private:
  std::weak_ptr<SPlatformWrapper> weakSelf() { return sharedFromThis<SPlatformWrapper>(); }
};
