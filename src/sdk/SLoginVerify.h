// The game-service server's answer to a login verification: the envelope, the title, and (on
// success, an update offer 30002 or a notice 40000) the anti-addiction status, the game-service
// user, the SDK section, the activation record, and the update offer or notice itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SEntityBase.h"
#include "sdk/SHttpEntityBase.h"
#include "sdk/SUser.h"

// An application update the server offers (errno 30002).
class SAppUpdateInfo : public SEntityBase {
 public:
  OBJC_CLASS(SAppUpdateInfo)
  // {"versionCode", "versionName", "content", "url", "isForce": "1" or "0"}.
  std::optional<ns::Dictionary> getPropertys() const override;
  SEntityBaseRef copy() const override { return std::make_shared<SAppUpdateInfo>(*this); }

  std::optional<std::string> versionCode;
  std::optional<std::string> versionName;
  // The server's message with each "|" as a line break.
  std::optional<std::string> content;
  std::optional<std::string> url;
  bool isForce = false;
};
using SAppUpdateInfoRef = std::shared_ptr<SAppUpdateInfo>;

// A notice the server asks to show at login (errno 40000).
class SPlatformProtect : public SEntityBase {
 public:
  OBJC_CLASS(SPlatformProtect)
  SEntityBaseRef copy() const override { return std::make_shared<SPlatformProtect>(*this); }

  // Shown every time, not only the first.
  bool showMessageBox = false;
  // What closing the notice does: 0 go on with the login, 1 log in again, 2 end the application.
  // 0 when the answer has none; nothing when the server sent one that is not wholly a count.
  std::optional<std::uint64_t> cancelAction;
  std::optional<std::string> downloadURL;
};
using SPlatformProtectRef = std::shared_ptr<SPlatformProtect>;

// The account-activation record of a login answer; kept, not acted upon.
class SLoginActivate : public SEntityBase {
 public:
  OBJC_CLASS(SLoginActivate)
  SEntityBaseRef copy() const override { return std::make_shared<SLoginActivate>(*this); }

  std::uint64_t status = 0;
  std::optional<std::string> title, message, confirmTitle, cancelTitle, url;
};
using SLoginActivateRef = std::shared_ptr<SLoginActivate>;

class SLoginVerify;
using SLoginVerifyRef = std::shared_ptr<SLoginVerify>;

class SLoginVerify : public SHttpEntityBase {
 public:
  OBJC_CLASS(SLoginVerify)

  SLoginVerify() = default;
  // initWithResponse: the data is read only for success, 30002 and 40000.
  explicit SLoginVerify(const ns::Value& response);

  SHttpEntityBaseRef copy() const override { return std::make_shared<SLoginVerify>(response()); }

  const std::optional<std::string>& title() const { return title_; }
  std::uint64_t antiAddictionStatus() const { return antiAddictionStatus_; }
  // Absent when the answer had no data to read.
  const SUserRef& user() const { return user_; }
  const std::optional<ns::Dictionary>& jsonSDK() const { return jsonSDK_; }
  const SLoginActivateRef& loginActivate() const { return loginActivate_; }
  const SAppUpdateInfoRef& appUpdateInfo() const { return appUpdateInfo_; }
  const SPlatformProtectRef& platformProtect() const { return platformProtect_; }

 private:
  std::optional<std::string> title_;
  std::uint64_t antiAddictionStatus_ = 0;
  SUserRef user_;
  std::optional<ns::Dictionary> jsonSDK_;
  SLoginActivateRef loginActivate_;
  SAppUpdateInfoRef appUpdateInfo_;
  SPlatformProtectRef platformProtect_;
};
