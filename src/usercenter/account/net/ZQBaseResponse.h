// The user-center server's answers as response models. ZQBaseResponse {code, mesage} is the base
// from which the login, registration, real-name, logout, game-detail and announcement answers
// derive; each model is filled by its class operation responseWithDic: from a decoded answer
// (UserCenterReply). A missing key leaves its property absent (nil); a value is kept as received,
// text or number.
#pragma once

#include <memory>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class ZQBaseResponse : public objc::Object {
 public:
  OBJC_CLASS(ZQBaseResponse)

  ns::Value code;
  ns::Value mesage;

  // An empty response; the dictionary is not read.
  static std::shared_ptr<ZQBaseResponse> responseWithDic(const ns::Value& dic);
};

// The account login answer.
class LoginResult : public ZQBaseResponse {
 public:
  OBJC_CLASS(LoginResult)

  ns::Value userName;   // "b"
  ns::Value urserPwd;   // "c"
  ns::Value sign;       // "d"
  ns::Value sinceTime;  // "e"
  ns::Value sid;        // "sid"
  ns::Value rz;         // "rz": a flag; yes asks for the real-name check next
  ns::Value isCancel;   // "ic"
  ns::Value isck;       // "isck": the real-name state the session keeps
  bool isMustRZ = false;  // "frz", a flag (ns::answerFlag): only 1, "1" or true is yes
  ns::Value rzStatus;   // "nrz": "2" marks a minor
  ns::Value lmitTime;   // "lmit": end of today's play time, milliseconds since 1970

  // "z" code, "x" message, and the keys above.
  static std::shared_ptr<LoginResult> responseWithDic(const ns::Value& dic);
  // The password never appears in a description.
  std::string description() const override;
};

// The registration (by account, by phone) and SMS-code answer.
class RegisterResult : public ZQBaseResponse {
 public:
  OBJC_CLASS(RegisterResult)

  ns::Value userName;   // "b"
  ns::Value userPwd;    // "c"
  ns::Value sign;       // not filled from an answer
  ns::Value sinceTime;  // not filled from an answer

  // "z" code, "b" name, "c" password, "d" message.
  static std::shared_ptr<RegisterResult> responseWithDic(const ns::Value& dic);
  std::string description() const override;
};

// The real-name check answer.
class rzResult : public ZQBaseResponse {
 public:
  OBJC_CLASS(rzResult)

  bool isMustRZ = false;  // "frz", a flag as in LoginResult
  ns::Value rzStatus;     // "nrz"
  ns::Value lmitTime;     // "lmit"

  // "z" code, "b" message, and the keys above.
  static std::shared_ptr<rzResult> responseWithDic(const ns::Value& dic);
};

// A logout answer ("z" code, "b" message).
class LoginOut : public ZQBaseResponse {
 public:
  OBJC_CLASS(LoginOut)

  static std::shared_ptr<LoginOut> responseWithDic(const ns::Value& dic);
};

// A game's box entry, from the answer's "data": "z" icon, "b" description, "e" download, "f" name.
class GameDetail : public ZQBaseResponse {
 public:
  OBJC_CLASS(GameDetail)

  ns::Value iconURL;
  ns::Value desc;
  ns::Value downLoadURL;
  ns::Value gameName;

  static std::shared_ptr<GameDetail> responseWithDic(const ns::Value& dic);
};

// The announcement answer of "Sdkmsg/indexios".
class GetNotice : public ZQBaseResponse {
 public:
  OBJC_CLASS(GetNotice)

  ns::Value content;   // "data"."content"
  ns::Value status;    // "data"."status" as text ("(null)" when absent): "1" shows it every time
  ns::Value noticeId;  // "data"."id"

  // "code" code, "msg" message, and the "data" keys above.
  static std::shared_ptr<GetNotice> responseWithDic(const ns::Value& dic);
};

