#include "usercenter/account/ZenqSDK.h"

#include <memory>
#include <utility>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLCache.h"
#include "usercenter/account/net/NSObjectZQLoginAPI.h"
#include "usercenter/account/net/ZQRoleReportQueue.h"
#include "usercenter/account/screens/ZQGameOverView.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"

namespace {

bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

void routeOpenURL(const ns::URLRef& url) {
  if (!url) return;
  std::string expected = ns::format("ZenqorAPayScheme%@", ShareVale::sharedInstance()->gameID());
  if (url->scheme() != expected || url->host() != std::optional<std::string>("safepay")) return;
  UserCenterNeighbours::processOrderWithPaymentResult()(
      url, [](const ns::Value& resultDic) { UserCenterNeighbours::setAPayResultDic()(resultDic); });
}

}  // namespace

ZQLoginTie ZenqSDK::login() { return ZQLoginSession::loggedInNow(); }

namespace {

// The game-service side's work of one login, kept as the login's own.
class GameSide : public ZQLoginOwned {
 public:
  objc::ObjectRef work;
  void loginEnded() override {}
};

}  // namespace

objc::ObjectRef ZenqSDK::gameSide(const ZQLoginTie& login, const std::function<objc::ObjectRef()>& make) {
  auto side = login.owned<GameSide>([&] {
    auto made = std::make_shared<GameSide>();
    if (make) made->work = make();
    return made;
  });
  return side ? side->work : nullptr;
}

long ZenqSDK::codeValue(const ns::Value& code) { return static_cast<long>(ns::answerCode(code).value_or(0)); }

void ZenqSDK::didFinishLaunching() {
  ns::URLCache::setSharedURLCache(std::make_shared<ns::URLCache>(4 * 1024 * 1024, 32 * 1024 * 1024, "nsurlcache"));
}

bool ZenqSDK::isPlayTimeCovered() { return ZQGameOverView::isCoveringTheGame(); }

void ZenqSDK::loadToPayVCWithroleid(const std::string& roleid, const std::string& money, const std::string& serverid,
                                    const std::string& productName, const std::string& productDesc,
                                    const std::optional<std::string>& attach, const ZQLoginTie& login,
                                    PaySuccessBlock success, PayFailedBlock faild) {
  const char* refusal = !login.lasts() ? "the login it was asked under has ended"
                        : isPlayTimeCovered()              ? "the play-time cover is up"
                                                           : nullptr;
  if (refusal) {
    ns::Log("Pay center not opened for order %@: %s", attach.value_or(""), refusal);
    if (faild) faild(ns::Value("支付失败"), kPayRefusedCode, ns::Value(money));
    return;
  }
  UserCenterNeighbours::loadToPayVC()(
      roleid, serverid, money, attach.value_or(""), productName, productDesc, login,
      [success](const ns::Value& message, const ns::Value& amount) {
        if (success) success(message, amount);
      },
      [faild](const ns::Value& message, long code, const ns::Value& amount) {
        if (faild) faild(message, code, amount);
      });
}

void ZenqSDK::loadLoginViewResultSuccess(LoginSuccessBlock success, LoginFailedBlock failed) {
  // The login this window's run began; its user centre's "切换账号" ends that one and no other.
  auto began = std::make_shared<ZQLoginTie>();
  UserCenterNeighbours::loadAlterLoginVC()(
      [success, began](const ns::Value& loginTime, const ns::Value& userName, const ns::Value& sign,
                       const ns::Value& rzStatus) {
        *began = ZQLoginSession::loggedInNow();
        if (success) success(loginTime, userName, sign, rzStatus);
      },
      [failed, began](const ns::Value& message, const ns::Value& code, ZQLoginEnd why) {
        // The user centre's "切换账号": the account leaves now, before the game hears of it. A
        // server's refusal ends nothing, whatever its code.
        if (why == ZQLoginEnd::AccountSwitch) {
          ZQLoginSession::end(*began, "account switch in the user center");
          if (failed) failed(kUserCenterLogoutCode, message);
          return;
        }
        if (failed) failed(codeValue(code), message);
      });
}

void ZenqSDK::LoginOut() {
  // A logout is of whoever is logged in now. Who leaves is the session's to say, and only before
  // it ends: the ended session holds no one.
  const ZQLoginTie login = ZQLoginSession::loggedInNow();
  const ZQSession leaving = login.session().value_or(ZQSession());
  // The session ends here and now, whatever the server answers: the logout request only tells
  // it. Ending it ends the open pay entry in the leaving account's name.
  if (leaving.loggedIn) NSObjectZQLoginAPI().LonginOutSendToService(ns::Value(leaving.userName));
  ZQLoginSession::end(login, "logout");
  UserCenterNeighbours::loginWindowHearsLogout()();
  if (auto timer = UserCenterNeighbours::helperBtnTimer()()) {
    timer->cancel();
    UserCenterNeighbours::setHelperBtnTimer()(nullptr);
  }
  UserCenterNeighbours::endHelperBtnPlayTime()();
  auto store = ShareVale::sharedInstance();
  store->setLoginStyle(2);
  // Login style 2 fills in the name only: no password of this user is needed any more.
  if (leaving.loggedIn) store->forgetSavedPassword(leaving.userName);
  store->setPassWord(ns::Value());
}

void ZenqSDK::SetUserInfoDataWithRoleId(const std::optional<std::string>& roleId,
                                        const std::optional<std::string>& roleName,
                                        const std::optional<std::string>& roleLevel,
                                        const std::optional<std::string>& zoneId,
                                        const std::optional<std::string>& zoneName,
                                        const std::optional<std::string>& attach, const ZQLoginTie& login,
                                        RoleInfoResultBlock block) {
  auto report = [=] {
    auto answer = [block](int result) {
      if (block) block(result);
    };
    if (isEmpty(roleId) || isEmpty(roleName) || isEmpty(roleLevel) || isEmpty(zoneId) || isEmpty(zoneName)) {
      answer(2);
      return;
    }
    // The role belongs to the login it was reported under; once that has ended no report names
    // an account, whoever is logged in by the time this runs.
    auto session = login.session();
    if (!session) {
      ns::log("Role not reported: the login it was reported under has ended");
      answer(0);
      return;
    }
    ns::Dictionary roleInfo{{"roleId", *roleId},   {"roleName", *roleName}, {"roleLevel", *roleLevel},
                            {"zoneId", *zoneId},   {"zoneName", *zoneName}, {"ext", attach.value_or("")}};
    // Kept for the request, written with the next batch of preference changes (an unchanged role
    // writes nothing).
    ns::UserDefaults::standardUserDefaults()->setObjectIfStorable(roleInfo, "roleInfo");
    // The queue tells roles apart by everything the request carries, the account included.
    ns::Dictionary report = roleInfo.mutableCopy();
    report.setObject(session->userName, "account");
    report.setObject(session->subUserName, "subAccount");
    ZQRoleReportQueue::of(login)->report(report, answer);
  };
  // The store and the report belong to the main thread, whoever calls.
  if (ns::RunLoop::isMainThread()) {
    report();
  } else {
    dispatch::async(dispatch::main(), report);
  }
}

void ZenqSDK::applicationHandleOpenURL(const objc::ObjectRef&, const ns::URLRef& url) { routeOpenURL(url); }

void ZenqSDK::applicationOpenURLSourceApplicationAnnotation(const objc::ObjectRef&, const ns::URLRef& url,
                                                            const ns::Value&, const ns::Value&) {
  routeOpenURL(url);
}

void ZenqSDK::applicationOpenURLOptions(const objc::ObjectRef&, const ns::URLRef& url, const ns::Dictionary&) {
  routeOpenURL(url);
}

unsigned long ZenqSDK::applicationSupportedInterfaceOrientationsForWindow(const objc::ObjectRef&,
                                                                          const objc::ObjectRef&) {
  bool portrait = false;
  bool landscape = false;
  ns::Value entries = ns::Bundle::mainBundle()->objectForInfoDictionaryKey("UISupportedInterfaceOrientations");
  if (auto list = entries.array()) {
    for (const ns::Value& entry : list->values()) {
      const std::string* text = entry.string();
      if (!text) continue;
      if (text->find("Portrait") != std::string::npos) portrait = true;
      if (text->find("Left") != std::string::npos || text->find("Right") != std::string::npos) landscape = true;
    }
  }
  if (!portrait) return UIInterfaceOrientationMaskLandscape;
  return landscape ? UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscape
                   : UIInterfaceOrientationMaskPortrait;
}
