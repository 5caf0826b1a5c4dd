// Who is logged in to the user centre: the account, its chosen sub-account and the session id,
// as one value with an identity (the generation) that changes at every login, logout and account
// switch. Work started under one login keeps the generation it was asked under and checks it
// before it opens or charges anything, so nothing asked for by one account lands under the next.
//
// The value lives in the session store (ShareVale); this is the only writer of it and of the
// session's keys in the user defaults. A session ends here, at once and
// locally, whatever a server answers later; ending it also ends the open pay centre's entry in
// the leaving account's name. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct ZQSession {
  // 0 before any login; a new number, never used before in this process, at every begin and end.
  std::uint64_t generation = 0;
  std::string userName;
  std::string subUserName;
  std::string sid;
  bool loggedIn = false;
};

class ZQLoginSession {
 public:
  // The session now.
  static ZQSession current();
  static std::uint64_t generation();
  // Whether work asked for under `generation` still belongs to the logged-in session.
  static bool isCurrent(std::uint64_t generation);

  // A login answer: the account and its session id; the sub-account is chosen next. A session
  // still open ends first. Returns the new generation.
  static std::uint64_t begin(const std::string& userName, const std::string& sid);
  // The sub-account the player chose for the session now; the identity stays.
  static void chooseSubAccount(const std::string& subUserName);
  // Ends the session now (logout, account switch, the picker's logout): no account, a new
  // generation, and the open pay entry ends. `why` goes to the log. Ending no session changes
  // nothing.
  static void end(const std::string& why);

 private:
  static ZQSession& session();
  static std::uint64_t nextGeneration();
};
