/*
 * Registers each response model and its fields with the runtime, then fills models from decoded
 * server answers. Each responseWithDic creates a fresh object and copies values from short answer
 * keys into named fields without checking them, so a missing key leaves its field absent. The key
 * for a field differs between models: the message comes from "x" in a login answer, "b" in
 * real-name and logout answers, "d" in a registration answer and "msg" in the announcement.
 */
#include "usercenter/account/net/ZQBaseResponse.h"

#include "platform/core/Format.h"
#include "platform/foundation/AnswerFields.h"

namespace {
// The type encoding passed for every text-valued property; the bool isMustRZ fields are registered
// without it.
constexpr const char* kText = "@\"NSString\"";
}

OBJC_REGISTER(ZQBaseResponse, NSObject) {
  // The name strings are registered separately from the members, so renaming a member leaves the
  // name the runtime exposes, such as "mesage", unchanged.
  cls.property("code", &ZQBaseResponse::code, kText);
  cls.property("mesage", &ZQBaseResponse::mesage, kText);
}

OBJC_REGISTER(LoginResult, ZQBaseResponse) {
  cls.property("userName", &LoginResult::userName, kText);
  cls.property("urserPwd", &LoginResult::urserPwd, kText);
  cls.property("sign", &LoginResult::sign, kText);
  cls.property("sinceTime", &LoginResult::sinceTime, kText);
  cls.property("sid", &LoginResult::sid, kText);
  cls.property("rz", &LoginResult::rz, kText);
  cls.property("isCancel", &LoginResult::isCancel, kText);
  cls.property("isck", &LoginResult::isck, kText);
  cls.property("isMustRZ", &LoginResult::isMustRZ);
  cls.property("rzStatus", &LoginResult::rzStatus, kText);
  cls.property("lmitTime", &LoginResult::lmitTime, kText);
}

OBJC_REGISTER(RegisterResult, ZQBaseResponse) {
  cls.property("userName", &RegisterResult::userName, kText);
  cls.property("userPwd", &RegisterResult::userPwd, kText);
  cls.property("sign", &RegisterResult::sign, kText);
  cls.property("sinceTime", &RegisterResult::sinceTime, kText);
}

OBJC_REGISTER(rzResult, ZQBaseResponse) {
  cls.property("isMustRZ", &rzResult::isMustRZ);
  cls.property("rzStatus", &rzResult::rzStatus, kText);
  cls.property("lmitTime", &rzResult::lmitTime, kText);
}

OBJC_REGISTER(LoginOut, ZQBaseResponse) {}

OBJC_REGISTER(GameDetail, ZQBaseResponse) {
  cls.property("iconURL", &GameDetail::iconURL, kText);
  cls.property("desc", &GameDetail::desc, kText);
  cls.property("downLoadURL", &GameDetail::downLoadURL, kText);
  cls.property("gameName", &GameDetail::gameName, kText);
}

OBJC_REGISTER(GetNotice, ZQBaseResponse) {
  cls.property("content", &GetNotice::content, kText);
  cls.property("status", &GetNotice::status, kText);
  cls.property("noticeId", &GetNotice::noticeId, kText);
}

std::shared_ptr<ZQBaseResponse> ZQBaseResponse::responseWithDic(const ns::Value&) {
  return std::make_shared<ZQBaseResponse>();
}

std::shared_ptr<LoginResult> LoginResult::responseWithDic(const ns::Value& dic) {
  auto result = std::make_shared<LoginResult>();
  // Reads the top-level keys of the login answer: "z" is the code and "d" the sign, while the
  // message sits under "x".
  result->code = dic["z"];
  result->userName = dic["b"];
  result->urserPwd = dic["c"];
  result->sign = dic["d"];
  result->sinceTime = dic["e"];
  result->mesage = dic["x"];
  result->sid = dic["sid"];
  result->rz = dic["rz"];
  result->isCancel = dic["ic"];
  result->isck = dic["isck"];
  // An absent or unreadable "frz" counts as false, so only an explicit yes sets isMustRZ.
  result->isMustRZ = ns::answerFlag(dic["frz"]).value_or(false);
  result->rzStatus = dic["nrz"];
  result->lmitTime = dic["lmit"];
  return result;
}

std::string LoginResult::description() const {
  // Leaves out urserPwd, sign, sid, sinceTime, isCancel and lmitTime, so neither the password, the
  // sign nor the session id appears in the text.
  return ns::format("<LoginResult: code=%@, userName=%@, mesage=%@, rz=%@, isck=%@, isMustRZ=%d, rzStatus=%@>", code,
                    userName, mesage, rz, isck, isMustRZ ? 1 : 0, rzStatus);
}

std::shared_ptr<RegisterResult> RegisterResult::responseWithDic(const ns::Value& dic) {
  auto result = std::make_shared<RegisterResult>();
  result->code = dic["z"];
  result->userName = dic["b"];
  result->userPwd = dic["c"];
  // Here "d" is the message, not the sign, so sign and sinceTime stay unset.
  result->mesage = dic["d"];
  return result;
}

std::string RegisterResult::description() const {
  return ns::format("<RegisterResult: code=%@, userName=%@, mesage=%@>", code, userName, mesage);
}

std::shared_ptr<rzResult> rzResult::responseWithDic(const ns::Value& dic) {
  auto result = std::make_shared<rzResult>();
  result->code = dic["z"];
  // In the real-name answer the message sits under "b".
  result->mesage = dic["b"];
  result->isMustRZ = ns::answerFlag(dic["frz"]).value_or(false);
  result->rzStatus = dic["nrz"];
  result->lmitTime = dic["lmit"];
  return result;
}

std::shared_ptr<LoginOut> LoginOut::responseWithDic(const ns::Value& dic) {
  auto result = std::make_shared<LoginOut>();
  result->code = dic["z"];
  result->mesage = dic["b"];
  return result;
}

std::shared_ptr<GameDetail> GameDetail::responseWithDic(const ns::Value& dic) {
  auto result = std::make_shared<GameDetail>();
  // Every field comes from the nested "data" dictionary; code and mesage are not set from this
  // answer.
  ns::Value data = dic["data"];
  result->iconURL = data["z"];
  result->desc = data["b"];
  result->downLoadURL = data["e"];
  result->gameName = data["f"];
  return result;
}

std::shared_ptr<GetNotice> GetNotice::responseWithDic(const ns::Value& dic) {
  auto result = std::make_shared<GetNotice>();
  // The announcement carries its code under "code" and its message under "msg", not under "z" like
  // the account answers.
  result->code = dic["code"];
  result->mesage = dic["msg"];
  ns::Value data = dic["data"];
  result->content = data["content"];
  // Kept as text ("(null)" when absent), as the screens compare it with "1".
  result->status = ns::format("%@", data["status"]);
  result->noticeId = data["id"];
  return result;
}
