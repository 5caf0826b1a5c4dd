// One sub-account ("小号") of the logged-in user: the game is entered with one of them. The
// sub-account list answer and the add answer carry them as dictionaries.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class CXRSubNameModel : public objc::Object {
 public:
  OBJC_CLASS(CXRSubNameModel)

  // The base initialisation, then "nickname", "username", "sign" and "login_time" of the
  // dictionary; other keys (and a dictionary that is not one) are ignored.
  static std::shared_ptr<CXRSubNameModel> initWithDictionary(const ns::Value& dictionary);

  // A user has a handful of sub-accounts; a list answer keeps at most this many.
  static constexpr std::size_t kMaxListEntries = 200;
  // One model per entry of a list answer's array, the first kMaxListEntries of them.
  static std::vector<std::shared_ptr<CXRSubNameModel>> listWithArray(const ns::Value& entries);

  const ns::Value& nickname() const { return nickname_; }
  void setNickname(const ns::Value& value) { nickname_ = value; }
  const ns::Value& username() const { return username_; }
  void setUsername(const ns::Value& value) { username_ = value; }
  // The sign handed to the game: the server's text without its first character ("" when the
  // text is empty or not a text).
  const ns::Value& sign() const { return sign_; }
  void setSign(const ns::Value& value);
  const ns::Value& login_time() const { return loginTime_; }
  void setLogin_time(const ns::Value& value) { loginTime_ = value; }

  std::string description() const override;

 private:
  ns::Value nickname_;
  ns::Value username_;
  ns::Value sign_;
  ns::Value loginTime_;
};
