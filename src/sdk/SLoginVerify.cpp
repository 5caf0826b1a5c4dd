#include "sdk/SLoginVerify.h"

#include "sdk/SValueReaders.h"

OBJC_REGISTER(SLoginVerify, SHttpEntityBase) {}

SLoginVerify::SLoginVerify(const ns::Value& response) : SHttpEntityBase(response) {
  if (response.dictionary()) title_ = STextValue(response["title"]);
  if (!(success() || code() == 30002 || code() == 40000)) return;
  auto data = response.dictionary() ? SDictionaryValue(response["data"]) : std::nullopt;
  if (!data) return;
  ns::Value d(*data);
  antiAddictionStatus_ = static_cast<std::uint64_t>(SIntegerValue(d["anti_addiction"]));
  user_ = std::make_shared<SUser>();
  user_->userId = STextValue(d["uid"]);
  user_->platformUserId = STextValue(d["puid"]);
  user_->platformId = static_cast<std::uint64_t>(SIntegerValue(d["pfid"]));
  user_->token = STextValue(d["token"]);
  user_->appId = static_cast<std::uint64_t>(SIntegerValue(d["appid"]));
  user_->extend = SDictionaryValue(d["custom"]);
  jsonSDK_ = SDictionaryValue(d["sdk"]);
}
