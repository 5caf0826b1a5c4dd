// The game-service user after a verified login, filled field by field from the server's answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SEntityBase.h"

class SUser;
using SUserRef = std::shared_ptr<SUser>;

class SUser : public SEntityBase {
 public:
  OBJC_CLASS(SUser)

  // {"userId", "platformUserId", "token", "platformId", "appId", "extend"}; absent fields are left out.
  std::optional<ns::Dictionary> getPropertys() const override;
  SEntityBaseRef copy() const override { return std::make_shared<SUser>(*this); }

  std::optional<std::string> userId;
  std::optional<std::string> platformUserId;
  std::optional<std::string> token;
  std::uint64_t platformId = 0;
  std::uint64_t appId = 0;
  std::optional<ns::Dictionary> extend;
};
