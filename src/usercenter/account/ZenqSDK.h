// ZenqSDK is the one door of the user-center SDK for the rest of the application: the game-service
// SDK's platform plugin opens the login window and the pay center, reports roles and logs out
// through these class operations, and hears back only through the callbacks it passes. The facade
// keeps no state; it turns the failure codes that travel as texts inside the SDK into integers,
// routes the wallet's return URL to the payment client, and answers the orientation question.
// Called on the main thread (a role report from another thread is carried over to it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/session/ZQLoginSession.h"

// (login time, user name, sign, real-name status): the chosen sub-account's login time, name and
// sign, and the login answer's "nrz".
using LoginSuccessBlock = ZQLoginSuccessCallback;
// (code, message): the server's code, 501 no connection, -8 registration failed, -9 logout chosen
// in the user center.
using LoginFailedBlock = std::function<void(long code, const ns::Value& message)>;
// (message, amount), passed through from the pay center.
using PaySuccessBlock = std::function<void(const ns::Value& message, const ns::Value& amount)>;
// (message, code: one of ZQPayCode's, never a server's own code, amount).
using PayFailedBlock = std::function<void(const ns::Value& message, long code, const ns::Value& amount)>;
// 1 reported, 2 a role field was empty and nothing was sent, 0 the request failed or nobody is
// logged in (nothing sent), 3 a newer role replaced it before it was sent.
using RoleInfoResultBlock = std::function<void(int result)>;

// Interface orientation mask bits.
enum : unsigned long {
  UIInterfaceOrientationMaskPortrait = 1u << 1,
  UIInterfaceOrientationMaskLandscapeRight = 1u << 3,
  UIInterfaceOrientationMaskLandscapeLeft = 1u << 4,
  UIInterfaceOrientationMaskLandscape = UIInterfaceOrientationMaskLandscapeLeft | UIInterfaceOrientationMaskLandscapeRight,
};

class ZenqSDK {
 public:
  // Installs a URL cache of 4 MiB in memory and 32 MiB on disk ("nsurlcache") as the process's
  // shared cache. Offered for the host's launch; nothing calls it.
  static void didFinishLaunching();

  // Opens the pay center (role id, server id, money, attach as the game's extension data,
  // product name and description) for a pay asked under `login` (login() then). An absent
  // attach is sent as "". When that login has ended, or the minors' cover is up, nothing opens and `faild` hears "支付失败" with
  // the plain pay failure's code, 21.
  static void loadToPayVCWithroleid(const std::string& roleid, const std::string& money, const std::string& serverid,
                                    const std::string& productName, const std::string& productDesc,
                                    const std::optional<std::string>& attach, const ZQLoginTie& login,
                                    PaySuccessBlock success, PayFailedBlock faild);
  static constexpr long kPayRefusedCode = 21;
  // Whether the minors' play-time cover is over the game.
  static bool isPlayTimeCovered();

  // Opens the login window; exactly one callback reports its result, later.
  static void loadLoginViewResultSuccess(LoginSuccessBlock success, LoginFailedBlock failed);

  // The handle of the login now (to nothing when nobody is logged in): work asked for under it
  // holds it and hears its end through it.
  static ZQLoginTie login();
  // The caller's own work of `login` (the game-service side's verified game user, role and
  // statistics), opaque here: made by `make` on first use, kept by the login and dropped at its
  // end; null once the login has ended.
  static objc::ObjectRef gameSide(const ZQLoginTie& login, const std::function<objc::ObjectRef()>& make);

  // The code the user centre's "切换账号" (ZQLoginEnd::AccountSwitch) reaches the login callback
  // with; the session has ended. A server's refusal with this code ends nothing.
  static constexpr long kUserCenterLogoutCode = -9;

  // Ends the session at once (ZQLoginSession::end, which ends an open pay entry and drops the
  // login's role reports), reports the logout of the account that left to the server (a failed
  // report is logged; with nobody logged in nobody leaves and nothing is sent), hides the floating
  // ball, cancels its play-time timer, sets login style 2, and forgets the logged-out user's
  // passwords.
  static void LoginOut();

  // Stores "roleInfo" and reports the role for the account of `login`, the login the game
  // reported it under; 2 at once when a field other than attach is empty, 0 at once when that
  // login has ended (or is none). Reports go one at a time in the login's own queue (see
  // ZQRoleReportQueue): a role the server already has under this login is answered 1 at once
  // without a request; a report a newer role replaced before it went out is answered 3; one still
  // waiting when its login ends is answered 0 then; each block hears once.
  static void SetUserInfoDataWithRoleId(const std::optional<std::string>& roleId,
                                        const std::optional<std::string>& roleName,
                                        const std::optional<std::string>& roleLevel,
                                        const std::optional<std::string>& zoneId,
                                        const std::optional<std::string>& zoneName,
                                        const std::optional<std::string>& attach, const ZQLoginTie& login,
                                        RoleInfoResultBlock block);

  // The wallet's return URL (scheme "ZenqorAPayScheme" + game id, host "safepay") goes to the
  // payment client; every other URL is ignored.
  static void applicationHandleOpenURL(const objc::ObjectRef& application, const ns::URLRef& url);
  static void applicationOpenURLSourceApplicationAnnotation(const objc::ObjectRef& application, const ns::URLRef& url,
                                                            const ns::Value& sourceApplication,
                                                            const ns::Value& annotation);
  static void applicationOpenURLOptions(const objc::ObjectRef& application, const ns::URLRef& url,
                                        const ns::Dictionary& options);

  // From the Info.plist "UISupportedInterfaceOrientations": 26 portrait and landscape, 2 portrait
  // only, 24 otherwise.
  static unsigned long applicationSupportedInterfaceOrientationsForWindow(const objc::ObjectRef& application,
                                                                          const objc::ObjectRef& window);

  // A refusal's code as it travels inside the SDK, read wholly (ns::answerCode); 0 when it is
  // no code ("abc", "1abc", none).
  static long codeValue(const ns::Value& code);
};
