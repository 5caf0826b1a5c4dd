/*
 * Holds one sub-account's four values and fills them from server dictionaries, either one at a
 * time through initWithDictionary or as a list through listWithArray, which caps the array first.
 * Every path that writes sign, the registered key-value setter included, goes through setSign, so
 * the stored sign never keeps the server text's first character.
 */
#include "usercenter/account/net/CXRSubNameModel.h"

#include "platform/core/Format.h"
#include "platform/core/Utf16.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/account/session/ValueText.h"

// The four properties are registered as strings, with setters that take any value and never report
// a failure.
OBJC_REGISTER(CXRSubNameModel, NSObject) {
  constexpr const char* kText = "@\"NSString\"";
  cls.property(
      "nickname", kText, [](const CXRSubNameModel& m) { return m.nickname(); },
      [](CXRSubNameModel& m, const ns::Value& v) {
        m.setNickname(v);
        return objc::SetFailure::None;
      });
  cls.property(
      "username", kText, [](const CXRSubNameModel& m) { return m.username(); },
      [](CXRSubNameModel& m, const ns::Value& v) {
        m.setUsername(v);
        return objc::SetFailure::None;
      });
  cls.property(
      "sign", kText, [](const CXRSubNameModel& m) { return m.sign(); },
      [](CXRSubNameModel& m, const ns::Value& v) {
        m.setSign(v);
        return objc::SetFailure::None;
      });
  cls.property(
      "login_time", kText, [](const CXRSubNameModel& m) { return m.login_time(); },
      [](CXRSubNameModel& m, const ns::Value& v) {
        m.setLogin_time(v);
        return objc::SetFailure::None;
      });
}

std::shared_ptr<CXRSubNameModel> CXRSubNameModel::initWithDictionary(const ns::Value& dictionary) {
  auto model = std::make_shared<CXRSubNameModel>();
  auto entries = dictionary.dictionary();
  // A value that is not a dictionary yields a model whose four values are all left empty.
  if (!entries) return model;
  for (const auto& [key, value] : entries->entries()) {
    const std::string* name = key.string();
    if (!name) continue;
    if (*name == "nickname") model->setNickname(value);
    else if (*name == "username") model->setUsername(value);
    else if (*name == "sign") model->setSign(value);
    else if (*name == "login_time") model->setLogin_time(value);
  }
  return model;
}

void CXRSubNameModel::setSign(const ns::Value& value) {
  // Taking the text from the second character of an empty sign would fault; keep "" instead.
  std::string text = ValueText::textOfValue(value);
  // substringFromUTF16 counts UTF-16 units, so a server sign of "a1b2" is stored as "1b2".
  sign_ = text.empty() ? ns::Value("") : ns::Value(ns::substringFromUTF16(text, 1));
}

std::string CXRSubNameModel::description() const {
  // The sign is left out of the description.
  return ns::format("<CXRSubNameModel: nickname=%@, username=%@, login_time=%@>", nickname_, username_, loginTime_);
}

std::vector<std::shared_ptr<CXRSubNameModel>> CXRSubNameModel::listWithArray(const ns::Value& entries) {
  std::vector<std::shared_ptr<CXRSubNameModel>> list;
  if (auto array = UserCenterReply::firstEntries(entries, kMaxListEntries).array()) {
    list.reserve(array->count());
    // Each entry becomes a model even when it is not a dictionary, so the list is as long as the
    // capped array.
    for (const ns::Value& entry : array->values()) list.push_back(initWithDictionary(entry));
  }
  return list;
}
