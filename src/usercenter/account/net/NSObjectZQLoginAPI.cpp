/*
 * Builds each user-center account request as a dictionary of one- and two-letter fields. The
 * fields come from the caller's arguments, the ShareVale store and, for the login-bound calls, the
 * ZQLoginTie's session. Most requests post through NetWorkManager as a coded body; the notice uses
 * CXRSdpNetTool and the sub-account list uses CXRNetTool. Each answer callback first checks that
 * the reply decoded to a dictionary, then applies its own success test (isZSuccess, isCodeSuccess
 * or isCodeIntegerSuccess). It then hands the caller a response model or one of the server's
 * message fields. The namespace helpers hold the handling the requests share, so those requests
 * answer alike.
 */
#include "usercenter/account/net/NSObjectZQLoginAPI.h"

#include "platform/core/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Device.h"
#include "usercenter/account/net/CXRNetTool.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/session/RequestParameters.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/net/UserCenterReply.h"

namespace {

using Field = NSMutableDictionaryHTTP;

// A relative path only; PostCouponURL puts the API base in front of it through
// UserCenterEndpoints::url.
std::string path(UserCenterEndpoint endpoint) { return UserCenterEndpoints::value(endpoint); }

ns::Value advertisingIdentifier() { return sys::AdvertisingIdentifier::advertisingIdentifier(); }

void toast(const char* text) { UserCenterNeighbours::showMessage()(text); }

// A decoded answer the requests can read; anything else counts as undecodable.
bool isAnswer(const ns::Value& reply) { return reply.isDictionary(); }

// The parameters every registration carries after its own.
void addRegistrationFields(ns::Dictionary& p, const ShareValeRef& store) {
  // These keys (c, d, e, f, x) are written after the caller's own (z, b, and i or h in the phone
  // and named registrations), and must stay distinct from them so that no field replaces another.
  Field::setObjectForField(p, store->phoneType(), "c");
  Field::setObjectForField(p, store->gameID(), "d");
  Field::setObjectForField(p, advertisingIdentifier(), "e");
  Field::setObjectForField(p, store->chanelid(), "f");
  Field::setObjectForField(p, store->appID(), "x");
}

// The answer of both registrations: "z" "1" gives the model, else the server's "d".
NetWorkManager::Success registrationAnswer(NSObjectZQLoginAPI::RegisterSuccess success,
                                           NSObjectZQLoginAPI::MessageFailed failed) {
  // The callbacks are captured by value, so they outlive the request call. An answer that did not
  // decode reaches failed with nil, whereas the login reports kNoConnection for the same case.
  return [success, failed](const ns::Value& reply) {
    if (!isAnswer(reply)) {
      if (failed) failed(ns::Value());
    } else if (UserCenterReply::isZSuccess(reply)) {
      if (success) success(RegisterResult::responseWithDic(reply));
    } else if (failed) {
      failed(reply["d"]);
    }
  };
}

void saveLogin(const std::shared_ptr<LoginResult>& result) {
  // A null result, such as a model that could not be built, saves nothing.
  if (!result) return;
  // An answer without a name has no account to save.
  ShareVale::sharedInstance()->saveAccount(ValueText::textOfValue(result->userName), result->urserPwd);
}

// The transport error itself is dropped. The caller of a registration, an SMS code or a role
// report only hears kNoLink.
NetWorkManager::Failure noLink(NSObjectZQLoginAPI::MessageFailed failed) {
  return [failed](const ns::ErrorRef&) {
    if (failed) failed(NSObjectZQLoginAPI::kNoLink);
  };
}

}  // namespace

void NSObjectZQLoginAPI::LonginWithUsername(const ns::Value& userName, const ns::Value& passWorld, LoginSuccess success,
                                            LoginFailed failed) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary p;
  Field::setObjectForField(p, userName, "z");
  Field::setObjectForField(p, passWorld, "b");
  addRegistrationFields(p, store);
  // An undecodable answer and a transport failure both end here, with a toast and kNoConnection
  // with kNoConnectionCode, so the caller cannot tell the two apart.
  auto noConnection = [failed] {
    toast(kNoConnection);
    if (failed) failed(kNoConnection, kNoConnectionCode);
  };
  NetWorkManager::sharedInstance()->PostCouponURL(
      path(UserCenterEndpoint::Login), p,
      [success, failed, noConnection](const ns::Value& reply) {
        if (!isAnswer(reply)) return noConnection();
        if (UserCenterReply::isZSuccess(reply)) {
          auto result = LoginResult::responseWithDic(reply);
          // The account is saved before success runs, so it is already among the saved accounts
          // when the caller hears of the login.
          saveLogin(result);
          if (success) success(result);
        } else if (failed) {
          // A refused login passes the server's "x" as the message and its "z" as the code.
          failed(reply["x"], reply["z"]);
        }
      },
      [noConnection](const ns::ErrorRef&) { noConnection(); });
}

// The same save that follows a successful LonginWithUsername, for results obtained some other way.
void NSObjectZQLoginAPI::userLoginInfoWriteToLocal(const std::shared_ptr<LoginResult>& result) { saveLogin(result); }

void NSObjectZQLoginAPI::registerNewWithUsername(const ns::Value& userName, const ns::Value& passWorld,
                                                 RegisterSuccess success, MessageFailed failed) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary p;
  Field::setObjectForField(p, userName, "z");
  Field::setObjectForField(p, passWorld, "b");
  addRegistrationFields(p, store);
  // Only the two registrations and the logout send the version, always under "h".
  Field::setObjectForField(p, store->version(), "h");
  NetWorkManager::sharedInstance()->PostCouponURL(path(UserCenterEndpoint::Register), p,
                                                  registrationAnswer(success, failed), noLink(failed));
}

void NSObjectZQLoginAPI::getAuthCodeWithPhoneNumber(const ns::Value& phoneNumber, RegisterSuccess success,
                                                    MessageFailed failed) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary p;
  // Here "z" carries the app id and "b" the phone number, unlike the registrations, where "z" is
  // the account.
  Field::setObjectForField(p, store->appID(), "z");
  Field::setObjectForField(p, phoneNumber, "b");
  Field::setObjectForField(p, 4, "c");
  NetWorkManager::sharedInstance()->PostCouponURL(
      path(UserCenterEndpoint::AuthCode), p,
      [success, failed](const ns::Value& reply) {
        if (!isAnswer(reply)) {
          if (failed) failed(ns::Value());
        } else if (UserCenterReply::isZSuccess(reply)) {
          // The whole reply is not parsed here: a fresh RegisterResult carries only the reply's
          // "d" as its mesage.
          auto result = std::make_shared<RegisterResult>();
          result->mesage = reply["d"];
          if (success) success(result);
        } else if (failed) {
          failed(reply["d"]);
        }
      },
      noLink(failed));
}

void NSObjectZQLoginAPI::registerNewWithPhoneNumber(const ns::Value& phoneNumber, const ns::Value& authCode,
                                                    const ns::Value& passWorld, RegisterSuccess success,
                                                    MessageFailed failed) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary p;
  Field::setObjectForField(p, phoneNumber, "z");
  // "i" carries the SMS code, between the number and the password; the shared registration fields
  // follow.
  Field::setObjectForField(p, authCode, "i");
  Field::setObjectForField(p, passWorld, "b");
  addRegistrationFields(p, store);
  Field::setObjectForField(p, store->version(), "h");
  NetWorkManager::sharedInstance()->PostCouponURL(path(UserCenterEndpoint::PhoneRegister), p,
                                                  registrationAnswer(success, failed), noLink(failed));
}

void NSObjectZQLoginAPI::postRealNameToServerWithRealName(const ns::Value& realName, const ns::Value& userNumber,
                                                          RealNameSuccess success, MessageFailed failed,
                                                          const ZQLoginTie& login) {
  // The account is taken now, at send time. An ended login sends nothing, and neither callback
  // runs.
  const auto account = login.account();
  if (!account) {
    ns::log("The real name is not sent: the login it was asked under has ended");
    return;
  }
  ns::Dictionary p;
  Field::setObjectForField(p, realName, "r");
  Field::setObjectForField(p, *account, "i");
  Field::setObjectForField(p, userNumber, "id");
  auto noConnection = [failed] {
    toast(kNoConnection);
    if (failed) failed(kNoConnection);
  };
  NetWorkManager::sharedInstance()->PostCouponURL(
      path(UserCenterEndpoint::IdCheck), p,
      [success, failed, noConnection, login](const ns::Value& reply) {
        // The answer of an account that has left is shown to nobody.
        if (!login.lasts()) return;
        if (!isAnswer(reply)) return noConnection();
        if (UserCenterReply::isZSuccess(reply)) {
          if (success) success(rzResult::responseWithDic(reply));
        } else if (failed) {
          // A refused check passes the server's "b", not the "d" the registrations use.
          failed(reply["b"]);
        }
      },
      [noConnection, login](const ns::ErrorRef&) {
        if (login.lasts()) noConnection();
      });
}

void NSObjectZQLoginAPI::GetNoticeWithSuccess(NoticeSuccess success, NoticeFailed failed, const ZQLoginTie& login) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary p;
  // With the login ended, the notice is still asked for, only without a "z" naming an account.
  if (auto session = login.session()) Field::setObjectForField(p, ns::Value(session->userName), "z");
  Field::setObjectForField(p, store->chanelid(), "b");
  Field::setObjectForField(p, store->gameID(), "c");
  // This is the only request that passes its own answer deadline, kNoticeAnswerDeadline, so that a
  // slow server cannot hold up the login that waits on it.
  CXRSdpNetTool::sharedTool()->PostWithURLString(
      path(UserCenterEndpoint::Notice), p,
      [success, failed](const ns::Value& reply) {
        if (!isAnswer(reply)) {
          // Undecodable and refused answers share one fixed message; only a refusal adds the
          // server's "code".
          if (failed) failed("获取失败", ns::Value());
        } else if (UserCenterReply::isCodeSuccess(reply)) {
          if (success) success(GetNotice::responseWithDic(reply));
        } else if (failed) {
          failed("获取失败", reply["code"]);
        }
      },
      [failed](const ns::ErrorRef&) {
        // A transport failure passes kNoLink with kNoConnectionCode.
        if (failed) failed(kNoLink, kNoConnectionCode);
      },
      kNoticeAnswerDeadline);
}

// The account comes in as an argument because the session it belonged to may already be gone by
// the time this is sent.
void NSObjectZQLoginAPI::LonginOutSendToService(const ns::Value& leavingAccount) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary p;
  Field::setObjectForField(p, leavingAccount, "z");
  Field::setObjectForField(p, store->phoneType(), "b");
  Field::setObjectForField(p, store->gameID(), "c");
  Field::setObjectForField(p, store->chanelid(), "e");
  Field::setObjectForField(p, store->appID(), "f");
  Field::setObjectForField(p, store->version(), "h");
  // The advertising identifier goes under "d" here, while the registrations send it under "e".
  Field::setObjectForField(p, advertisingIdentifier(), "d");
  NetWorkManager::sharedInstance()->PostCouponURL(
      path(UserCenterEndpoint::Logout), p,
      // The session ended locally already; the answer only says whether the server heard.
      [](const ns::Value&) { toast("退出成功"); },
      [](const ns::ErrorRef& error) {
        // A failure without an error object is logged as no answer; the caller is never told,
        // since this method has no callbacks.
        ns::Log("The logout was not reported to the user center: %@", error ? error->localizedDescription() : std::string("no answer"));
      });
}

void NSObjectZQLoginAPI::SetRoleInfoWithInfosuccess(RoleSuccess success, MessageFailed failed,
                                                    const ZQLoginTie& reportedUnder) {
  auto store = ShareVale::sharedInstance();
  const auto session = reportedUnder.session();
  // Unlike the real-name check, an ended login here still calls failed, with nil, so the caller is
  // not left waiting.
  if (!session) {
    ns::log("Role not reported: the login it was reported under has ended");
    if (failed) failed(ns::Value());
    return;
  }
  const ZQSession& login = *session;
  // The role is read from the "roleInfo" user default as it is stored when this runs, so it must
  // be saved before the call. Each field is then looked up in it by key.
  ns::Value role = ns::UserDefaults::standardUserDefaults()->objectForKey("roleInfo");
  ns::Dictionary p;
  Field::setObjectForField(p, ns::Value(login.userName), "z");
  Field::setObjectForField(p, store->gameID(), "b");
  Field::setObjectForField(p, role["roleId"], "c");
  Field::setObjectForField(p, role["roleName"], "d");
  Field::setObjectForField(p, role["roleLevel"], "e");
  Field::setObjectForField(p, role["zoneId"], "f");
  Field::setObjectForField(p, role["zoneName"], "x");
  Field::setObjectForField(p, role["ext"], "h");
  Field::setObjectForField(p, store->appID(), "i");
  // "xh" is sent only when a sub-account was chosen in this session.
  if (!login.subUserName.empty()) Field::setObjectForField(p, ns::Value(login.subUserName), "xh");
  NetWorkManager::sharedInstance()->PostCouponURL(
      path(UserCenterEndpoint::SetRole), p,
      [success, failed](const ns::Value& reply) {
        if (!isAnswer(reply)) {
          if (failed) failed(kNoConnection);
        } else if (UserCenterReply::isCodeIntegerSuccess(reply)) {
          if (success) success();
        } else if (failed) {
          failed("信息错误");
        }
      },
      noLink(failed));
}

// The failure callback is accepted but never called: a refused or failed list request ends with no
// callback at all.
void NSObjectZQLoginAPI::getSubNameListWithUserName(const ns::Value& userName, SubNameSuccess success,
                                                    std::function<void()>) {
  auto store = ShareVale::sharedInstance();
  ns::Dictionary p;
  Field::setObjectForField(p, userName, "z");
  Field::setObjectForField(p, store->gameID(), "c");
  Field::setObjectForField(p, store->chanelid(), "e");
  Field::setObjectForField(p, store->appID(), "f");
  // CXRNetTool takes the full address, so the URL is built here rather than passed as a path.
  CXRNetTool::sharedInstance()->POST(
      UserCenterEndpoints::url(UserCenterEndpoint::SubNameList), p,
      [success](const ns::Value& reply) {
        // There is no separate dictionary check here; only a reply that isCodeSuccess accepts goes
        // on.
        if (!UserCenterReply::isCodeSuccess(reply)) return;
        auto list = CXRSubNameModel::listWithArray(reply["data"]);
        if (success) success(list);
      },
      [](const ns::ErrorRef&) {});
}

// Both callbacks are empty, so a skipped or failed report is silent.
void NSObjectZQLoginAPI::doUploadUserOlineTime(const ZQLoginTie& login) {
  const auto session = login.session();
  ns::Value gameID = ShareVale::sharedInstance()->gameID();
  // Both are needed; without them there is no one to report for.
  if (!session || gameID.isNil()) return;
  // This request uses its own keys, "n" for the account and "g" for the game id.
  ns::Dictionary p{{"n", ns::Value(session->userName)}, {"g", gameID}};
  NetWorkManager::sharedInstance()->PostCouponURL(path(UserCenterEndpoint::SetTime), p, [](const ns::Value&) {},
                                                  [](const ns::ErrorRef&) {});
}
