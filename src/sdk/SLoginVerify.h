// The game-service server's answer to a login verification: the envelope, the title, and on
// success the anti-addiction status, the game-service user and the SDK section of the data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SHttpEntityBase.h"
#include "sdk/SUser.h"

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

 private:
  std::optional<std::string> title_;
  std::uint64_t antiAddictionStatus_ = 0;
  SUserRef user_;
  std::optional<ns::Dictionary> jsonSDK_;
};
