// The common platform plugin (tag 0): the game-service side of the account platform's login now
// (verified login, user, role, statistics and re-login: one SGameLogin kept by that login's
// handle, SAccountLogin), the pending pay request, every
// outcome turned into an action code for the game page, the role checks, the anti-addiction
// answer and the statistics events posted to the game-service server. An account-platform
// binding subclasses it and fills in the hooks (initSDK, doLogin, doPlatformAntiAddiction, and
// accountLogin). The plugin keeps no login of its own. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/SAccountLogin.h"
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

class SBasePluginPlatform : public SPluginPlatform {
 public:
  OBJC_CLASS(SBasePluginPlatform)

  SBasePluginPlatform();

  // Hooks for the binding; empty here.
  virtual void initSDK() {}
  // Hook for the binding: the one silent login again a login's check that asked for a new login
  // gets. `spentBy` is the account whose allowance it spent; the binding hands it to
  // doLoginVerify for the login that run begins. Here: doLogin.
  virtual void doReLogin(const std::optional<std::string>& spentBy) { doLogin(); }
  virtual void doPlatformAntiAddiction() {}
  void doEnterPlatform() override {}

  // Copies the debug switch, sends the "init" event, then calls initSDK.
  void initialize() override;
  SAppInfoRef getAppInfo() const;
  std::optional<ns::Dictionary> getPlatformSDKParams() override;
  std::optional<ns::Dictionary> getUser() override;
  // Forgets the pay request. (The login, user, role and silent re-login are the login's, and go
  // with it.) A pay under way stays: it belongs to the login it was asked under, which settles it.
  void clearTempData();

  // The game-service login now: verified under the account platform's login now, or none. The
  // user and role read from it, so they never outlive the login they belong to.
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
  // way (isPaying) the command is refused with the busy failure (24) before anything else, and
  // the pay under way is left as it is; so is a pay while the binding's minors' cover is up
  // (isPlayTimeCovered), before any order.
  void doPay(const std::optional<ns::Dictionary>& params) override;
  // Whether a pay of the login now is under way, from its command to its outcome. (A pay whose
  // login ended while the pay centre held it settles aside and holds back no later pay.)
  bool isPaying() const override { return payUnderWay_ != nullptr; }
  // Pays of ended logins that the pay centre still settles.
  std::size_t settlingPays() const { return settling_.size(); }
  const SPayUnderWayRef& payUnderWay() const { return payUnderWay_; }
  // The order's answer for the pay under way: opens a web-pay address, or hands the order to
  // doPayByOrder. An answer under the minors' cover opens nothing: the pay ends with the plain
  // failure (no pay request went out). A pay whose login ends while its order is out ends then,
  // with the plain failure; its order's late answer or failure touches nothing. A pay whose login
  // ends while the pay centre holds it settles aside: its one outcome still reaches the game.
  void onPayOrdered(const SPayUnderWayRef& pay, const SPayOrderRef& payOrder);
  // The one outcome of `pay` (success when `failure` is null), reported only while it is the pay
  // under way or settling aside; an ended pay's late outcome changes nothing.
  void endPay(const SPayUnderWayRef& pay, const SErrorRef& failure);

  // Results, each reported as one action code.
  void doInitSDKSuccess();
  void doInitSDKFailure(const SErrorRef& error);
  void doLoginFailure(const SErrorRef& error);
  void onActivateCanceled();
  void doAccountSwitchLogoutSuccess();
  void doAccountSwitchFailure(const SErrorRef& error);
  // A pay outcome to the page; it ends the pay under way, if any.
  void doPaySuccess();
  void doPayFailure(const SErrorRef& error);
  void doAntiAddictionQuerySuccess(std::int64_t status);
  void doAntiAddictionQueryFailure(const SErrorRef& error);

  // Starts a verification of the account platform's login values with the server, for the login
  // now (a LoginCheck bound to its handle); it replaces the previous one. Its success is kept
  // with that login (and is reported only while it lasts); its failure leaves that login without
  // a game user. Once replaced or once its login has ended, its answer, alerts and buttons touch
  // nothing, so a late answer never lands in the next login. With no login, nothing is checked.
  void doLoginVerify(const std::optional<ns::Dictionary>& params);
  // The same for a login begun by the silent login again of the account `reLoginSpentBy`: when
  // the login now is of that account it inherits the spent allowance, so its own "log in anew"
  // reaches the game as a login failure; a login of another account keeps its own.
  void doLoginVerify(const std::optional<ns::Dictionary>& params, const std::optional<std::string>& reLoginSpentBy);

  // Posts one statistics event to the path `label` with the role and user keys over `params`;
  // a transport failure puts the request into the retry queue's temporary queue.
  void sendStatisticsDataWithLabel(const std::string& label, const std::optional<ns::Dictionary>& params);
  // Hands the result to the platform module (tag 0).
  void callback(std::int64_t action, const std::optional<ns::Dictionary>& result);

  bool didCallInitSDKMethod = false;
  bool didCallLoginMethod = false;
  bool initSucceed = false;
  bool debugEnabled = false;
  bool hoverButtonHidden = false;
  std::uint64_t hoverButtonLocation = 0;
  SPayInfoRef payInfo;
  SLoginVerifyHandlerRef loginVerifyHandler;

 protected:
  // Hooks for the binding: the handle of the account platform's login now (null when nobody is
  // logged in), and whether its minors' cover is up.
  virtual SAccountLoginRef accountLogin() const { return nullptr; }
  virtual bool isPlayTimeCovered() const { return false; }
  // setRoleInfo's work; false when a bad role stopped it (while debugging), so nothing that
  // follows a role report may run.
  bool applyRoleInfo(const std::optional<ns::Dictionary>& params);

 private:
  static std::optional<ns::Dictionary> propertiesOf(const SErrorRef& error);
  // A pay's outcome for the page: the failure's code and message (none on success), the page's
  // "extendInfo" of that pay as it sent it and the game order number ("orderId") once made.
  static std::optional<ns::Dictionary> payOutcome(const SPayInfoRef& asked, const SPayOrderRef& order,
                                                  const SErrorRef& failure);
  static std::optional<ns::Dictionary> payOutcome(const SPayUnderWayRef& pay, const SErrorRef& failure);
  // Refuses a pay command made while another pay is under way (24); only the first refusal of a run
  // writes a line, the rest are counted and summed up when the pay under way ends.
  void refusePayWhilePaying(const SPayInfoRef& asked);
  // Ends a pay command refused before any order was made for it.
  void endUnorderedPay(const SPayInfoRef& asked, const SErrorRef& failure);
  void logRefusedWhilePaying();

  // The game-service side of `login`, made on first use; null once it has ended.
  static SGameLoginRef gameSideOf(const SAccountLoginRef& login);
  // The verified game-service login now, or null.
  SGameLoginRef keptLogin() const;
  // The login the game's role and statistics belong to now: the kept one, or the state of a game
  // that has not logged in.
  SGameLoginRef login() const;
  // The pay under way's login ended: a pay whose order is still out ends now; one the pay centre
  // holds settles aside.
  void payLoginEnded(const SPayUnderWayRef& pay);
  // A verification's answer for the login it was asked under.
  void loginChecked(const SAccountLoginRef& login, const SLoginVerifyRef& result);
  void loginCheckFailed(const SAccountLoginRef& login, const SErrorRef& error);
  // Ends the verification under way: its answer and alert go with it.
  void dropLoginCheck();

  class LoginCheck;
  std::shared_ptr<LoginCheck> loginCheck_;  // the verification under way, bound to its session

  SPayUnderWayRef payUnderWay_;
  std::vector<SPayUnderWayRef> settling_;  // pays of ended logins the pay centre still settles
  std::uint64_t refusedWhilePaying_ = 0;
  SGameLoginRef notLoggedIn_ = std::make_shared<SGameLogin>();
};
