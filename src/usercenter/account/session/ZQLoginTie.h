// Work that belongs to one login (a screen opened under it, a request sent for it) holds that
// login through a tie: while the login lasts the tie gives its account, once it ended the tie
// gives nothing, so such work can neither name the account that left nor land under the next
// one. The saved account name (ShareVale::userName) is never who is logged in. Main thread only.
#pragma once

#include <optional>

#include "platform/core/Value.h"
#include "usercenter/account/session/ZQLoginSession.h"

class ZQLoginTie {
 public:
  // Tied to the login now; tied to nothing when nobody is logged in.
  static ZQLoginTie now();
  // Tied to nothing.
  ZQLoginTie() = default;

  // Whether its login is still the one logged in.
  bool lasts() const;
  // Its login's value while the login lasts.
  std::optional<ZQSession> session() const;
  // Its login's account name while the login lasts.
  std::optional<ns::Value> account() const;

 private:
  explicit ZQLoginTie(ZQLoginContextWeak login) : login_(std::move(login)) {}
  ZQLoginContextWeak login_;
};
