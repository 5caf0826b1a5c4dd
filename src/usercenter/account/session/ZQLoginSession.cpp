#include "usercenter/account/session/ZQLoginSession.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

namespace {

// Generations only grow within the process, even when the store is made again, so a number
// handed out once never names a later session.
std::uint64_t gLastGeneration = 0;

}  // namespace

ZQSession& ZQLoginSession::session() { return ShareVale::sharedInstance()->session_; }

std::uint64_t ZQLoginSession::nextGeneration() { return ++gLastGeneration; }

ZQSession ZQLoginSession::current() { return session(); }

std::uint64_t ZQLoginSession::generation() { return session().generation; }

bool ZQLoginSession::isCurrent(std::uint64_t generation) {
  return session().loggedIn && session().generation == generation;
}

std::uint64_t ZQLoginSession::begin(const std::string& userName, const std::string& sid) {
  if (session().loggedIn) end("a new login");
  ZQSession next;
  next.generation = nextGeneration();
  next.userName = userName;
  next.sid = sid;
  next.loggedIn = true;
  session() = next;
  auto store = ShareVale::sharedInstance();
  store->setUserName(ns::Value(userName));
  store->setSid(ns::Value(sid));
  store->setSubUserName(ns::Value());
  return next.generation;
}

void ZQLoginSession::chooseSubAccount(const std::string& subUserName) {
  if (!session().loggedIn) {
    ns::log("A sub-account was chosen with no session open; it is not kept");
    return;
  }
  session().subUserName = subUserName;
  ShareVale::sharedInstance()->setSubUserName(ns::Value(subUserName));
}

void ZQLoginSession::end(const std::string& why) {
  if (!session().loggedIn) return;
  ns::Log("Login session of %@ ends: %@", session().userName, why);
  ZQSession ended;
  ended.generation = nextGeneration();
  session() = ended;
  auto store = ShareVale::sharedInstance();
  store->setSid(ns::Value());
  store->setSubUserName(ns::Value());
  // The pay entry open for the account that left ends in that account's name.
  UserCenterNeighbours::endPayCenter()(UserCenterNeighbours::PayCenterEnd::Account);
}
