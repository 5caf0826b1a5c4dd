/*
 * Writes the user as a dictionary. String fields and extend appear only when present; both numeric
 * ids are always written as decimal text.
 */
#include "sdk/SUser.h"

#include "sdk/SValueReaders.h"

OBJC_REGISTER(SUser, SEntityBase) {}

std::optional<ns::Dictionary> SUser::getPropertys() const {
  ns::Dictionary d;
  if (userId) d.setObject(*userId, "userId");
  if (platformUserId) d.setObject(*platformUserId, "platformUserId");
  if (token) d.setObject(*token, "token");
  d.setObject(SDecimalText(platformId), "platformId");
  d.setObject(SDecimalText(appId), "appId");
  if (extend) d.setObject(*extend, "extend");
  return d;
}
