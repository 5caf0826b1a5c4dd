// The platform plugin of this application: binds the game-service SDK to the user-center SDK
// through SUserCenterFacade.
// It opens the user-center login window and pay centre, logs out for an account switch, reports
// the role to the user centre and hands on the application's open-URL and orientation
// questions; every user-center answer becomes one of the base plugin's results.
#pragma once

#include <cstdint>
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
  // doLogin for the silent login again of the account `spentBy`: the login the window begins
  // inherits the spent allowance when it is of the same account.
  void doReLogin(const std::optional<std::string>& spentBy) override;
  // Logs out of the user centre, reports the logout, and opens the login window again. While a
  // switch is under way or the login window is open it does nothing: the player is choosing an
  // account already, and each logout would be one more request to the user centre.
  void doAccountSwitch() override;
  // Opens the pay centre for the total, product and role of the pay under way, with the order
  // number as extension data and the login the pay was asked under (the user centre refuses it
  // when that login has ended); the pay centre's first answer is the pay's one
  // outcome, and an answer for a pay that has ended changes nothing.
  // A failure reaches the page with the pay centre's message and code when the code is one of
  // the page's pay-failure codes (payFailureOf), otherwise as the plain pay failure.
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

  // The pay-failure codes the page knows: the plain failure, and a result the pay centre could
  // not settle (the server may hold the payment; the game should ask its own server).
  static constexpr long kPayFailureCode = 21;
  static constexpr long kPayUnsettledCode = 23;
  // The error a pay centre's failure reaches the page as: its own message and code when the code
  // is one of the two above and the message is a non-empty text; otherwise (a cancel or refusal
  // with the pay centre's own code) the plain pay failure, code 21 "支付失败".
  static SErrorRef payFailureOf(const ns::Value& message, long code);

 protected:
  // The user centre's login now and minors' cover, through the facade.
  SAccountLoginRef accountLogin() const override;
  bool isPlayTimeCovered() const override;

 private:
  std::weak_ptr<SPlatformWrapper> weakSelf() { return sharedFromThis<SPlatformWrapper>(); }
  void openLoginWindow(const std::optional<std::string>& reLoginSpentBy);

  bool switchingAccount_ = false;  // inside doAccountSwitch
};
