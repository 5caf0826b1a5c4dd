// The game's role as the page reports it (id, name, level, VIP level, zone, balance, whether it
// is new, party, fighting value).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/SEntityBase.h"

class SRoleInfo;
using SRoleInfoRef = std::shared_ptr<SRoleInfo>;

class SRoleInfo : public SEntityBase {
 public:
  OBJC_CLASS(SRoleInfo)

  SRoleInfo() = default;
  // initWithParams: reads the role keys; missing or malformed keys give absent fields, 0 or NO.
  explicit SRoleInfo(std::optional<ns::Dictionary> params);

  std::optional<ns::Dictionary> getPropertys() const override;
  SEntityBaseRef copy() const override;

  std::optional<std::string> roleId;
  std::optional<std::string> roleName;
  std::uint64_t roleLevel = 0;
  std::int32_t roleVipLevel = 0;
  std::optional<std::string> zoneId;
  std::optional<std::string> zoneName;
  float balance = 0;
  bool isNewRole = false;
  std::optional<std::string> partyName;
  std::optional<std::string> fightValue;

 protected:
  void readRoleKeys(const ns::Dictionary& params);
};
