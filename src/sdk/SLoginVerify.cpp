/*
 * Builds the login-verification answer from the server's response, with the envelope going to
 * SHttpEntityBase. The title is read from any dictionary response. The data section is read only
 * on success, errno 30002 or 40000, and only when "data" is a dictionary; it supplies the
 * anti-addiction status, the user, the SDK section and any activation record. The update offer
 * (30002) or notice (40000) then comes from top-level fields of the response. getPropertys turns
 * an update offer back into a flat dictionary.
 */
#include "sdk/SLoginVerify.h"

#include "platform/foundation/AnswerFields.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SLoginVerify, SHttpEntityBase) {}
OBJC_REGISTER(SAppUpdateInfo, SEntityBase) {}
OBJC_REGISTER(SPlatformProtect, SEntityBase) {}
OBJC_REGISTER(SLoginActivate, SEntityBase) {}

// Absent optional fields are left out of the dictionary, while isForce is always written as the
// text "1" or "0".
std::optional<ns::Dictionary> SAppUpdateInfo::getPropertys() const {
  ns::Dictionary d;
  if (versionCode) d.setObject(*versionCode, "versionCode");
  if (versionName) d.setObject(*versionName, "versionName");
  if (content) d.setObject(*content, "content");
  if (url) d.setObject(*url, "url");
  d.setObject(isForce ? "1" : "0", "isForce");
  return d;
}

SLoginVerify::SLoginVerify(const ns::Value& response) : SHttpEntityBase(response) {
  // The title is read before the code check, so refusals and other errnos still carry the server's
  // title for their alert.
  if (response.dictionary()) title_ = STextValue(response["title"]);
  // Any other code stops here, so user() stays null and the handler turns a later success call
  // into a failure.
  if (!(success() || code() == 30002 || code() == 40000)) return;
  auto data = response.dictionary() ? SDictionaryValue(response["data"]) : std::nullopt;
  // A 30002 or 40000 answer without a data dictionary also returns here, before its update offer
  // or notice is built.
  if (!data) return;
  ns::Value d(*data);
  // A missing or unreadable count becomes 0, here and for pfid, appid and status below.
  antiAddictionStatus_ = ns::answerCount(d["anti_addiction"]).value_or(0);
  user_ = std::make_shared<SUser>();
  user_->userId = STextValue(d["uid"]);
  user_->platformUserId = STextValue(d["puid"]);
  user_->platformId = ns::answerCount(d["pfid"]).value_or(0);
  user_->token = STextValue(d["token"]);
  user_->appId = ns::answerCount(d["appid"]).value_or(0);
  user_->extend = SDictionaryValue(d["custom"]);
  jsonSDK_ = SDictionaryValue(d["sdk"]);
  // The activation record is built only when "activate" is itself a dictionary.
  if (auto activate = SDictionaryValue(d["activate"])) {
    ns::Value a(*activate);
    loginActivate_ = std::make_shared<SLoginActivate>();
    loginActivate_->status = ns::answerCount(a["status"]).value_or(0);
    loginActivate_->title = STextValue(a["title"]);
    loginActivate_->message = STextValue(a["message"]);
    loginActivate_->confirmTitle = STextValue(a["ok_btn_text"]);
    loginActivate_->cancelTitle = STextValue(a["cancel_btn_text"]);
    loginActivate_->url = STextValue(a["url"]);
  }
  if (code() == 30002) {
    appUpdateInfo_ = std::make_shared<SAppUpdateInfo>();
    // The update fields sit at the top level of the response, not inside "data".
    appUpdateInfo_->versionCode = STextValue(response["vcode"]);
    appUpdateInfo_->versionName = STextValue(response["vname"]);
    if (message()) {
      std::string content = *message();
      // For example, the message "Fixes|Speed" becomes "Fixes", a line break, then "Speed".
      for (auto& c : content)
        if (c == '|') c = '\n';
      appUpdateInfo_->content = content;
    }
    appUpdateInfo_->url = STextValue(response["updateurl"]);
    // A missing or unreadable "isforce" means the offer can be declined.
    appUpdateInfo_->isForce = ns::answerFlag(response["isforce"]).value_or(false);
  } else if (code() == 40000) {
    platformProtect_ = std::make_shared<SPlatformProtect>();
    platformProtect_->showMessageBox = ns::answerFlag(response["popout_type"]).value_or(false);
    // A notice that names no cancel action goes on with the login, as it always has; a value that
    // is not wholly a count names none the handler knows.
    const ns::Value cancelAct = response["cancel_act"];
    platformProtect_->cancelAction = cancelAct.isNil() ? std::optional<std::uint64_t>(0) : ns::answerCount(cancelAct);
    platformProtect_->downloadURL = STextValue(response["dl_url"]);
  }
}
