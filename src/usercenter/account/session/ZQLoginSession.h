// Who is logged in to the user centre, as one value every layer reads: the account, its chosen
// sub-account and the session id.
//
// A login is one context (ZQLoginContext) from its login answer to its end, held strongly by this
// session only. Everything else holds a login through its handle (ZQLoginTie, a weak hold): work
// a login starts (screens, pay entries, checks, report and statistics queues, the ball's owner,
// the game-service side's login) is bound to that handle, asks it whether its login lasts, and
// hears the end through it. Ending a context ends it for every handle at once, whatever a server
// answers later, so nothing asked for by one account lands under, or shows to, the next.
//
// This is the only writer of the session's keys in the user defaults (the session store,
// ShareVale, keeps them across restarts). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "usercenter/account/session/ZQLoginTie.h"

// Work a login owns, one of each kind (its role reports' queue, the game-service side of it):
// made for the login on first use, told once when the login ends, then dropped with it.
class ZQLoginOwned {
 public:
  virtual ~ZQLoginOwned() = default;
  // The login has ended; nobody reaches this through it any more.
  virtual void loginEnded() = 0;
};

// One login, from its answer to its end; reached only through ZQLoginTie.
class ZQLoginContext {
 public:
  using EndWatch = std::shared_ptr<std::function<void()>>;

 private:
  friend class ZQLoginSession;
  friend class ZQLoginTie;
  ZQSession value_;
  bool ended_ = false;
  std::vector<std::weak_ptr<std::function<void()>>> endWatches_;
  std::map<std::type_index, std::shared_ptr<ZQLoginOwned>> owned_;
};

class ZQLoginSession {
 public:
  // The handle of whoever is logged in now; a handle to nothing when nobody is. Asked for by name
  // only where work for the login now begins (a login's answer, a logout, the floating ball, the
  // game's commands): a screen, form or request builder is handed its login when it is made and
  // never falls back on this one.
  static ZQLoginTie loggedInNow();
  // The value of loggedInNow() (loggedIn false when nobody is logged in).
  static ZQSession current();

  // A login answer: the account and its session id; the sub-account is chosen next. A login
  // still open ends first. Returns the new login's handle.
  static ZQLoginTie begin(const std::string& userName, const std::string& sid);
  // The sub-account the player chose for the login now.
  static void chooseSubAccount(const std::string& subUserName);
  // Ends the login `login` (logout, account switch, the picker's logout, a login run given up):
  // every handle of it stops lasting, its end watches run, the work it owned hears of the end
  // and is dropped. When it is the login now, nobody is logged in after it. `why` goes to the
  // log. A login that has ended already, or a handle to nothing, changes nothing.
  static void end(const ZQLoginTie& login, const std::string& why);

 private:
  static std::shared_ptr<ZQLoginContext>& slot();
};
