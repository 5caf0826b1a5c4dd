/*
 * Reads a role from a parameter dictionary and writes it back as a dictionary whose values are
 * text.
 */
#include "sdk/SRoleInfo.h"

#include "sdk/SValueReaders.h"

OBJC_REGISTER(SRoleInfo, SEntityBase) {}

SRoleInfo::SRoleInfo(std::optional<ns::Dictionary> params) : SEntityBase(params) {
  // The base class reads its own keys first; role keys are read only when a dictionary was given.
  if (params) readRoleKeys(*params);
}

void SRoleInfo::readRoleKeys(const ns::Dictionary& params) {
  roleId = STextValue(params["roleId"]);
  roleName = STextValue(params["roleName"]);
  roleLevel = static_cast<std::uint64_t>(SIntegerValue(params["roleLevel"]));
  roleVipLevel = SIntValue(params["roleVipLevel"]);
  zoneId = STextValue(params["zoneId"]);
  zoneName = STextValue(params["zoneName"]);
  balance = SFloatValue(params["balance"]);
  // Only an integer value of exactly 1 counts; a missing key, 0 or 2 all give false.
  isNewRole = params.contains("isNewRole") && SIntegerValue(params["isNewRole"]) == 1;
  partyName = STextValue(params["partyName"]);
  fightValue = STextValue(params["fightValue"]);
}

std::optional<ns::Dictionary> SRoleInfo::getPropertys() const {
  ns::Dictionary d;
  if (roleId) d.setObject(*roleId, "roleId");
  if (roleName) d.setObject(*roleName, "roleName");
  // Numeric fields are always written, even as 0, as decimal text; optional strings are written
  // only when present.
  d.setObject(SDecimalText(roleLevel), "roleLevel");
  d.setObject(SDecimalText(roleVipLevel), "roleVipLevel");
  if (zoneId) d.setObject(*zoneId, "zoneId");
  if (zoneName) d.setObject(*zoneName, "zoneName");
  d.setObject(SFloatText(balance), "balance");
  d.setObject(isNewRole ? "1" : "0", "isNewRole");
  if (partyName) d.setObject(*partyName, "partyName");
  if (fightValue) d.setObject(*fightValue, "fightValue");
  return d;
}

SEntityBaseRef SRoleInfo::copy() const { return std::make_shared<SRoleInfo>(*this); }
