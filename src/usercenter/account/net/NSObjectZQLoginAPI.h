// NSObject(ZQLoginAPI): the account API of the user-center SDK, one operation per account request
// (login, registration by account or phone, SMS code, real-name check, announcement, logout,
// role report, sub-account list, online time). Each builds its one- and two-letter parameters
// from its arguments and the session store, posts them through one of the user-center clients to
// a path of UserCenterEndpoints, tests the answer by its own rule and hands a response model or a
// message to the caller. Any object can send the requests: screens derive from this class, the
// facade makes one for the purpose. All callbacks run on the main thread.
//
// Answers that cannot be decoded are failures for the login, the real-name check and the role
// report ("无法连接服务器", "501"), never silence; passwords go to the keychain (ShareVale).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "usercenter/account/net/CXRSubNameModel.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/account/session/ZQLoginSession.h"

class NSObjectZQLoginAPI {
 public:
  using LoginSuccess = std::function<void(const std::shared_ptr<LoginResult>& result)>;
  // (message, code): the server's "x" and "z", or "无法连接服务器" and "501".
  using LoginFailed = std::function<void(const ns::Value& message, const ns::Value& code)>;
  using RegisterSuccess = std::function<void(const std::shared_ptr<RegisterResult>& result)>;
  using RealNameSuccess = std::function<void(const std::shared_ptr<rzResult>& result)>;
  using NoticeSuccess = std::function<void(const std::shared_ptr<GetNotice>& notice)>;
  using NoticeFailed = std::function<void(const ns::Value& message, const ns::Value& code)>;
  using RoleSuccess = std::function<void()>;
  using SubNameSuccess = std::function<void(const std::vector<std::shared_ptr<CXRSubNameModel>>& list)>;
  // (message), possibly nil.
  using MessageFailed = std::function<void(const ns::Value& message)>;

  static constexpr const char* kNoConnection = "无法连接服务器";
  static constexpr const char* kNoLink = "无法链接服务器";
  static constexpr const char* kNoConnectionCode = "501";
  // The announcement stands between a login and its sub-account picker: a server that drips it
  // holds the login no longer than this (seconds for the whole answer), then the login goes on as
  // after any failed announcement.
  static constexpr double kNoticeAnswerDeadline = 10;

  virtual ~NSObjectZQLoginAPI() = default;

  // "login/dologin"; on success the account joins the saved accounts first.
  void LonginWithUsername(const ns::Value& userName, const ns::Value& passWorld, LoginSuccess success, LoginFailed failed);
  // Saves the result's account (name, and its password in the keychain) as the newest.
  void userLoginInfoWriteToLocal(const std::shared_ptr<LoginResult>& result);
  // "login/register".
  void registerNewWithUsername(const ns::Value& userName, const ns::Value& passWorld, RegisterSuccess success,
                               MessageFailed failed);
  // "login/yzm": success carries a RegisterResult whose mesage is the answer's "d".
  void getAuthCodeWithPhoneNumber(const ns::Value& phoneNumber, RegisterSuccess success, MessageFailed failed);
  // "login/phoneRegister".
  void registerNewWithPhoneNumber(const ns::Value& phoneNumber, const ns::Value& authCode, const ns::Value& passWorld,
                                  RegisterSuccess success, MessageFailed failed);
  // "login/idcheck" for the account of `login`. Once that login has ended nothing is sent, and an
  // answer that comes after its end calls nothing.
  void postRealNameToServerWithRealName(const ns::Value& realName, const ns::Value& userNumber, RealNameSuccess success,
                                        MessageFailed failed, const ZQLoginTie& login);
  // "Sdkmsg/indexios" (form post, JSON answer) for the account of `login` (none named once that
  // login has ended).
  void GetNoticeWithSuccess(NoticeSuccess success, NoticeFailed failed, const ZQLoginTie& login);
  // "login/logout" for the account that is leaving, which the caller takes from the session before
  // it ends; once the server answered, "退出成功" shows.
  void LonginOutSendToService(const ns::Value& leavingAccount);
  // "User/setRole" with the "roleInfo" user default, for `login` (its account and chosen
  // sub-account); once that login has ended nothing is sent and `failed` hears nil.
  void SetRoleInfoWithInfosuccess(RoleSuccess success, MessageFailed failed, const ZQLoginTie& login);
  // "login/iosxiaohao" (connection client): success only when "code" is the text "1".
  void getSubNameListWithUserName(const ns::Value& userName, SubNameSuccess success, std::function<void()> failed);
  // "login/setTime" for `login`; skipped once that login has ended or while no game id is stored.
  void doUploadUserOlineTime(const ZQLoginTie& login);
};
