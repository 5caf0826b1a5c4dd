// Who is logged in to the user centre, as one value every layer reads: the account, its chosen
// sub-account, the session id, an identity (the generation) that changes at every login, logout
// and account switch, and the game-service side's own login (the game user and role its server
// verified under this session), which the user centre keeps without reading it.
//
// A login is one context object (ZQLoginContext) from its login answer to its end. Work asked for
// under a login holds a weak pointer to its context (or, across the game-service boundary, the
// generation and an end watch) and checks it before it opens, charges or shows anything: the
// session drops the context at its end, so nothing asked for by one account lands under the next.
//
// The value lives in the session store (ShareVale); this is the only writer of it and of the
// session's keys in the user defaults. A session ends here, at once and locally, whatever a
// server answers later; ending it runs the context's end watches and ends the open pay centre's
// entry in the leaving account's name. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/core/Object.h"

struct ZQSession {
  // 0 before any login; a new number, never used before in this process, at every begin and end.
  std::uint64_t generation = 0;
  std::string userName;
  std::string subUserName;
  std::string sid;
  bool loggedIn = false;
  // The game-service side's login under this session (its verified game user and role); opaque
  // here, absent until its server has verified this session's login.
  objc::ObjectRef gameLogin;
};

// Work a login owns, one of each kind (its role reports' queue, its open pay centre): made for
// the login on first use, told once when the login ends, then dropped with it.
class ZQLoginOwned {
 public:
  virtual ~ZQLoginOwned() = default;
  // The login has ended; nobody reaches this through it any more.
  virtual void loginEnded() = 0;
};

// One login, from its answer to its end. Held strongly by the session store only.
class ZQLoginContext {
 public:
  // Something to do when this login ends; it stays registered while the returned watch lives.
  using EndWatch = std::shared_ptr<std::function<void()>>;

  const ZQSession& value() const { return value_; }
  std::uint64_t generation() const { return value_.generation; }

  // This login's work of kind T, made by `make` on first use. Main thread only.
  template <class T>
  std::shared_ptr<T> owned(const std::function<std::shared_ptr<T>()>& make) {
    auto& slot = owned_[std::type_index(typeid(T))];
    if (!slot) slot = make();
    return std::static_pointer_cast<T>(slot);
  }
  // This login's work of kind T if it has been made, else null.
  template <class T>
  std::shared_ptr<T> ownedIfAny() const {
    auto found = owned_.find(std::type_index(typeid(T)));
    return found == owned_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

 private:
  friend class ZQLoginSession;
  ZQSession value_;
  std::vector<std::weak_ptr<std::function<void()>>> endWatches_;
  std::map<std::type_index, std::shared_ptr<ZQLoginOwned>> owned_;
};

using ZQLoginContextRef = std::shared_ptr<ZQLoginContext>;
using ZQLoginContextWeak = std::weak_ptr<ZQLoginContext>;

class ZQLoginSession {
 public:
  // The session now (loggedIn false when nobody is logged in).
  static ZQSession current();
  static std::uint64_t generation();
  // Whether work asked for under `generation` still belongs to the logged-in session.
  static bool isCurrent(std::uint64_t generation);
  // The login now, or null when nobody is logged in. Work keeps it weakly.
  static ZQLoginContextRef context();

  // Runs `ended` once when the login of `generation` ends, while the returned watch lives. Null
  // (and nothing runs) when that login is not the one logged in now.
  static ZQLoginContext::EndWatch whenEnded(std::uint64_t generation, std::function<void()> ended);

  // The game-service side's verified login for the session of `generation`; dropped when that
  // session is not the one logged in now (it ended while its server was asked). Null forgets it.
  // Returns whether it was kept.
  static bool keepGameLogin(std::uint64_t generation, objc::ObjectRef gameLogin);

  // A login answer: the account and its session id; the sub-account is chosen next. A session
  // still open ends first. Returns the new generation.
  static std::uint64_t begin(const std::string& userName, const std::string& sid);
  // The sub-account the player chose for the session now; the identity stays.
  static void chooseSubAccount(const std::string& subUserName);
  // Ends the session now (logout, account switch, the picker's logout, a login run given up):
  // no account, a new generation, the game-service login dropped with it, its end watches run,
  // then the work it owned hears of the end (the open pay entry ends) and is dropped. `why` goes to the log. Ending no session changes nothing.
  static void end(const std::string& why);

 private:
  static ZQLoginContextRef& slot();
  static std::uint64_t nextGeneration();
};
