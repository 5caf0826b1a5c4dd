// The game-service side of one account-platform login: what its server verified (the answer and
// the game user), the role the game reported under it, what the statistics server last heard of
// that role, the login's own statistics queue and its one silent re-login. The login's handle
// (SAccountLogin) keeps it and drops it when that login ends, so nothing here outlives the
// account it belongs to. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "sdk/SLoginVerify.h"
#include "sdk/SRoleInfo.h"
#include "sdk/SStatisticsQueue.h"
#include "sdk/SUser.h"

class SGameLogin;
using SGameLoginRef = std::shared_ptr<SGameLogin>;

class SGameLogin : public objc::Object {
 public:
  OBJC_CLASS(SGameLogin)

  SGameLogin() = default;

  // The server verified the login: the game user is read from the answer, and what was kept of
  // an earlier verification (its role and what the statistics server heard) starts again.
  void verified(SLoginVerifyRef answer);
  // The check failed: no game user until a check succeeds.
  void unverified();

  const SLoginVerifyRef& loginVerify() const { return loginVerify_; }
  const SUserRef& user() const { return user_; }

  // The role from the game's last role report under this login.
  SRoleInfoRef roleInfo;
  // What the statistics server last heard: a page repeating a role, level, name or query sends
  // nothing new.
  std::optional<ns::Dictionary> roleReported;
  std::optional<std::uint64_t> levelReported;
  std::optional<std::optional<std::string>> nameReported;
  std::optional<std::int64_t> certificationReported;
  // The one silent login again that a "log in anew" answer gets, spent for this login.
  bool reLogin = false;
  // This login's statistics on their way; its waiting events go with it.
  SStatisticsQueueRef statistics;

 private:
  SLoginVerifyRef loginVerify_;
  SUserRef user_;
};
