/*
 * Builds app info from the game parameters, reading each key into a typed field.
 */
#include "sdk/SAppInfo.h"

#include "sdk/SValueReaders.h"

OBJC_REGISTER(SAppInfo, SEntityBase) {}

SAppInfo::SAppInfo(std::optional<ns::Dictionary> params) : SEntityBase(params) {
  if (!params) return;
  const ns::Dictionary& p = *params;
  name_ = STextValue(p["name"]);
  shortName_ = STextValue(p["shortName"]);
  direction_ = SIntegerValue(p["direction"]) != 0 ? 1 : 0;
  // Language and marketing area keep their defaults, -1 and 0, unless their keys are present.
  if (p.contains("language")) language_ = SIntegerValue(p["language"]);
  if (p.contains("marketingArea")) marketingArea_ = static_cast<std::uint64_t>(SIntegerValue(p["marketingArea"]));
}
