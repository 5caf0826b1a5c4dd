// The common platform plugin (tag 0): the game-service login (verified login, user and role, one
// SGameLogin bound to the account platform's login session), the pending pay request, every
// outcome turned into an action code for the game page, the role checks, the anti-addiction
// answer and the statistics events posted to the game-service server. An account-platform
// binding subclasses it and fills in the hooks (initSDK, doLogin, doPlatformAntiAddiction, and
// where the login is kept). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SAppInfo.h"
#include "sdk/SError.h"
#include "sdk/SGameLogin.h"
#include "sdk/SLoginVerify.h"
#include "sdk/SLoginVerifyHandler.h"
#include "sdk/SPayInfo.h"
#include "sdk/SPayUnderWay.h"
#include "sdk/SPluginPlatform.h"
#include "sdk/SRoleInfo.h"
#include "sdk/SStatisticsQueue.h"
#include "sdk/SUser.h"

// The action codes the platform plugin reports to the platform module.
enum SDKActionCode : std::int64_t {
  SDKActionCodeInitSuccess = 0,
  SDKActionCodeInitFailure = 1,
  SDKActionCodeLoginSuccess = 2,
  SDKActionCodeLoginFailure = 3,
  SDKActionCodeAccountSwitchLogoutSuccess = 4,
  SDKActionCodeAccountSwitchFailure = 5,
  SDKActionCodePaySuccess = 6,
  SDKActionCodePayFailure = 7,
  SDKActionCodeAntiAddictionQuerySuccess = 8,
  SDKActionCodeAntiAddictionQueryFailure = 9,
};

class SBasePluginPlatform;
using SBasePluginPlatformRef = std::shared_ptr<SBasePluginPlatform>;

class SBasePluginPlatform : public SPluginPlatform, public SLoginVerifyHandlerDelegate {
 public:
  OBJC_CLASS(SBasePluginPlatform)

  SBasePluginPlatform();

  // Hooks for the binding; empty here.
  virtual void initSDK() {}
  virtual void doPlatformAntiAddiction() {}
  void doEnterPlatform() override {}

  // Copies the debug switch, sends the "init" event, then calls initSDK.
  void initialize() override;
  SAppInfoRef getAppInfo() const;
  std::optional<ns::Dictionary> getPlatformSDKParams() override;
  std::optional<ns::Dictionary> getUser() override;
  // Forgets the login, user, role and pay request, and makes the silent re-login available again.
  // A pay under way stays: it belongs to the session it was asked under, which settles it.
  void clearTempData();

  // The game-service login now: verified under the account platform's login session now, or
  // none. The user and role read from it, so they never outlive the session they belong to.
  SLoginVerifyRef loginVerify() const;
  SUserRef user() const;
  // The role the game reported under the login now (before any login, its last report).
  SRoleInfoRef roleInfo() const;

  void doAntiAddictionQuery() override;
  void onRoleLevelUpgrade(std::uint64_t newRoleLevel) override;
  void onRoleNameUpdate(const std::optional<std::string>& newRoleName) override;
  // Stores the role whatever it holds; a failing check shows its message (the last failing one);
  // the "role" event follows unless debugging stopped at the failure.
  void setRoleInfo(const std::optional<ns::Dictionary>& params) override;
  void setHoverButtonLocation(std::uint64_t location) override;
  void setHoverButtonHidden(bool isHidden) override;

  // Hook for the binding: opens its pay centre with the created order of the pay under way
  // (payUnderWay()); the binding reports the outcome with endPay.
  virtual void doPayByOrder(const SPayOrderRef& payOrder) {}
  // The order fields: user, role, zone, amount, extension info and pay type.
  ns::Dictionary getCreatePayOrderParams() const;
  // Stores the request, checks it (the last failing check is reported; money in whole cents, at
  // most kMaxOrderCents an order, product texts at most kMaxProductTextLength), fills in the
  // product defaults and creates the order as a new pay under way, which keeps its own copy of
  // the request and role and the login session it was asked under. Without a game user verified
  // under the login session now, it is refused (21) before any order. While another pay is under
  // way (isPaying) the command is refused with the plain pay failure before anything else, and
  // the pay under way is left as it is; so is a pay while the binding's minors' cover is up
  // (isPlayTimeCovered), before any order.
  void doPay(const std::optional<ns::Dictionary>& params) override;
  // Whether a pay is under way, from its command to its outcome.
  bool isPaying() const { return payUnderWay_ != nullptr; }
  const SPayUnderWayRef& payUnderWay() const { return payUnderWay_; }
  // The order's answer for the pay under way: opens a web-pay address, or hands the order to
  // doPayByOrder. An answer under the minors' cover opens nothing: the pay ends with the plain
  // failure (no pay request went out). A pay whose login session ends while its order is out
  // ends then, with the plain failure; its order's late answer or failure touches nothing.
  void onPayOrdered(const SPayUnderWayRef& pay, const SPayOrderRef& payOrder);
  // The one outcome of `pay` (success when `failure` is null), reported only while it is the pay
  // under way; an ended pay's late outcome changes nothing.
  void endPay(const SPayUnderWayRef& pay, const SErrorRef& failure);

  // Results, each reported as one action code.
  void doInitSDKSuccess();
  void doInitSDKFailure(const SErrorRef& error);
  void onLoginVerifySuccess(const SLoginVerifyRef& loginVerify) override;
  void doLoginFailure(const SErrorRef& error);
  void onLoginVerifyFailure(const SErrorRef& error) override;
  void onActivateCanceled() override;
  void doAccountSwitchLogoutSuccess();
  void doAccountSwitchFailure(const SErrorRef& error);
  // A pay outcome to the page; it ends the pay under way, if any.
  void doPaySuccess();
  void doPayFailure(const SErrorRef& error);
  void doAntiAddictionQuerySuccess(std::int64_t status);
  void doAntiAddictionQueryFailure(const SErrorRef& error);

  // Starts a verification of the account platform's login values with the server, for the login
  // session now; it replaces the previous one. Its success is kept with that session (and is
  // reported only while that session lasts); its failure leaves that session without a game user.
  // A verification belongs to its session: once replaced or once its session has ended, its
  // answer, alerts and buttons touch nothing, so a late answer never lands in the next session.
  void doLoginVerify(const std::optional<ns::Dictionary>& params);

  // Posts one statistics event to the path `label` with the role and user keys over `params`;
  // a transport failure puts the request into the retry queue's temporary queue.
  void sendStatisticsDataWithLabel(const std::string& label, const std::optional<ns::Dictionary>& params);
  // Hands the result to the platform module (tag 0).
  void callback(std::int64_t action, const std::optional<ns::Dictionary>& result);

  bool didCallInitSDKMethod = false;
  bool didCallLoginMethod = false;
  bool initSucceed = false;
  bool reLogin = false;
  bool debugEnabled = false;
  bool hoverButtonHidden = false;
  std::uint64_t hoverButtonLocation = 0;
  SPayInfoRef payInfo;
  SLoginVerifyHandlerRef loginVerifyHandler;

 protected:
  // Hooks for the binding: the identity of its login session now (it changes at every login,
  // logout and account switch; 0 where there is none), and whether its minors' cover is up.
  virtual std::uint64_t loginSession() const { return 0; }
  virtual bool isPlayTimeCovered() const { return false; }
  // Where the verified login is kept: here by default; a binding with login sessions keeps it
  // with the session it was verified under, which drops it at its end. keepLogin answers whether
  // it was kept (false: that session has ended); null forgets the login of `session`.
  virtual SGameLoginRef keptLogin() const { return ownLogin_; }
  virtual bool keepLogin(std::uint64_t session, const SGameLoginRef& login);
  // Runs `ended` once when the login session `session` ends, while the returned watch lives; null
  // where the binding has no sessions or that one is not the session now.
  virtual std::shared_ptr<void> whenLoginEnds(std::uint64_t session, std::function<void()> ended) const {
    return nullptr;
  }
  // setRoleInfo's work; false when a bad role stopped it (while debugging), so nothing that
  // follows a role report may run.
  bool applyRoleInfo(const std::optional<ns::Dictionary>& params);

 private:
  static std::optional<ns::Dictionary> propertiesOf(const SErrorRef& error);
  // Refuses a pay command made while another pay is under way; only the first refusal of a run
  // writes a line, the rest are counted and summed up when the pay under way ends.
  void refusePayWhilePaying();
  void logRefusedWhilePaying();

  // The login the game's role and statistics belong to now: the kept one, or the state of a game
  // that has not logged in.
  SGameLoginRef login() const;
  // The pay under way's login session ended: a pay whose order is still out ends now.
  void payLoginEnded(const SPayUnderWayRef& pay);
  // A verification's answer for the login session it was asked under.
  void loginChecked(std::uint64_t session, const SLoginVerifyRef& result);
  void loginCheckFailed(std::uint64_t session, const SErrorRef& error);
  // Ends the verification under way: its answer and alert go with it.
  void dropLoginCheck();

  class LoginCheck;
  std::shared_ptr<LoginCheck> loginCheck_;  // the verification under way, bound to its session

  SPayUnderWayRef payUnderWay_;
  std::uint64_t refusedWhilePaying_ = 0;
  SGameLoginRef ownLogin_;  // the kept login where the binding keeps none
  SGameLoginRef notLoggedIn_ = std::make_shared<SGameLogin>(0, nullptr);
  std::uint64_t verifying_ = 0;  // the login session the running verification is for

  SStatisticsQueueRef statistics_;  // made with the first event
};
