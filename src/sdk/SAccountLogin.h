// The account platform's login, as the game-service side holds it: one handle, handed over by the
// binding, that says whether the login lasts, tells its end, and keeps the game-service side's
// work of that login (its verified game user, role, statistics queue and silent re-login) for as
// long as the login lasts. Work the game-service side starts for a login (a login check, a pay)
// holds this handle and hears the login's end through it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"

class SAccountLogin {
 public:
  virtual ~SAccountLogin() = default;

  // Whether the login lasts (has not ended).
  virtual bool lasts() const = 0;
  // Who is logged in, as one text (the account and its chosen sub-account), while the login
  // lasts; absent once it has ended. Two logins of the same account give the same text.
  virtual std::optional<std::string> account() const = 0;
  // Runs `ended` once when the login ends, while the returned watch lives; null (nothing will
  // run) once it has ended.
  virtual std::shared_ptr<void> whenEnded(std::function<void()> ended) const = 0;
  // The game-service side's work of this login, made by `make` on first use and dropped at the
  // login's end; null once it has ended.
  virtual objc::ObjectRef gameSide(const std::function<objc::ObjectRef()>& make) const = 0;
};

using SAccountLoginRef = std::shared_ptr<const SAccountLogin>;
