// The game-service side of one login: what its server verified (the answer and the game user),
// the role the game reported under it, and what the statistics server last heard of that role.
// The platform binding keeps it with the account platform's login session, which drops it when
// that session ends, so the game user is never older than the account logged in. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "sdk/SLoginVerify.h"
#include "sdk/SRoleInfo.h"
#include "sdk/SUser.h"

class SGameLogin;
using SGameLoginRef = std::shared_ptr<SGameLogin>;

class SGameLogin : public objc::Object {
 public:
  OBJC_CLASS(SGameLogin)

  // `session`: the account platform's login session the check ran under (0 where it has none).
  // Without a verified answer it is the state of a game that has not logged in.
  SGameLogin(std::uint64_t session, SLoginVerifyRef verified);

  std::uint64_t session() const { return session_; }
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

 private:
  std::uint64_t session_;
  SLoginVerifyRef loginVerify_;
  SUserRef user_;
};
