#include "usercenter/account/session/ZQLoginSession.h"

#include <algorithm>
#include <utility>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/UserCenterNeighbours.h"

#define SESSION_ASSERT_MAIN() GAMEHOST_ASSERT_MAIN("ZQLoginSession")

namespace {

// Generations only grow within the process, even when the store is made again, so a number
// handed out once never names a later session.
std::uint64_t gLastGeneration = 0;

}  // namespace

ZQLoginContextRef& ZQLoginSession::slot() { return ShareVale::sharedInstance()->session_; }

std::uint64_t ZQLoginSession::nextGeneration() { return ++gLastGeneration; }

ZQSession ZQLoginSession::current() {
  SESSION_ASSERT_MAIN();
  auto& context = slot();
  if (context && context->value_.loggedIn) return context->value_;
  ZQSession none;
  none.generation = context ? context->value_.generation : 0;
  return none;
}

std::uint64_t ZQLoginSession::generation() { return current().generation; }

bool ZQLoginSession::isCurrent(std::uint64_t generation) {
  ZQSession now = current();
  return now.loggedIn && now.generation == generation;
}

ZQLoginContextRef ZQLoginSession::context() {
  SESSION_ASSERT_MAIN();
  auto& context = slot();
  return context && context->value_.loggedIn ? context : nullptr;
}

ZQLoginContext::EndWatch ZQLoginSession::whenEnded(std::uint64_t generation, std::function<void()> ended) {
  auto now = context();
  if (!now || now->generation() != generation || !ended) return nullptr;
  auto& watches = now->endWatches_;
  // Watches whose work has gone make room: a long session's pays leave nothing behind.
  watches.erase(std::remove_if(watches.begin(), watches.end(), [](const auto& w) { return w.expired(); }),
                watches.end());
  auto watch = std::make_shared<std::function<void()>>(std::move(ended));
  watches.push_back(watch);
  return watch;
}

bool ZQLoginSession::keepGameLogin(std::uint64_t generation, objc::ObjectRef gameLogin) {
  auto now = context();
  if (!now || now->generation() != generation) {
    if (gameLogin) ns::log("A game-service login of a session that has ended is not kept");
    return false;
  }
  now->value_.gameLogin = std::move(gameLogin);
  return true;
}

std::uint64_t ZQLoginSession::begin(const std::string& userName, const std::string& sid) {
  SESSION_ASSERT_MAIN();
  if (context()) end("a new login");
  auto next = std::make_shared<ZQLoginContext>();
  next->value_.generation = nextGeneration();
  next->value_.userName = userName;
  next->value_.sid = sid;
  next->value_.loggedIn = true;
  slot() = next;
  auto store = ShareVale::sharedInstance();
  store->setUserName(ns::Value(userName));
  store->setSid(ns::Value(sid));
  store->setSubUserName(ns::Value());
  return next->generation();
}

void ZQLoginSession::chooseSubAccount(const std::string& subUserName) {
  auto now = context();
  if (!now) {
    ns::log("A sub-account was chosen with no session open; it is not kept");
    return;
  }
  now->value_.subUserName = subUserName;
  ShareVale::sharedInstance()->setSubUserName(ns::Value(subUserName));
}

void ZQLoginSession::end(const std::string& why) {
  auto ending = context();
  if (!ending) return;
  ns::Log("Login session of %@ ends: %@", ending->value_.userName, why);
  // The store holds the next (logged-out) identity before anyone hears of the end, so whatever
  // an end watch does sees nobody logged in.
  auto ended = std::make_shared<ZQLoginContext>();
  ended->value_.generation = nextGeneration();
  slot() = ended;
  auto store = ShareVale::sharedInstance();
  store->setSid(ns::Value());
  store->setSubUserName(ns::Value());
  std::vector<std::weak_ptr<std::function<void()>>> watches = std::move(ending->endWatches_);
  ending->endWatches_.clear();
  auto owned = std::move(ending->owned_);
  ending->owned_.clear();
  ending->value_.gameLogin.reset();
  ending.reset();  // the last strong hold: weak pointers to it are cleared from here on
  for (const auto& weak : watches)
    if (auto watch = weak.lock()) (*watch)();
  for (const auto& [kind, work] : owned) work->loginEnded();
  // The pay entry open for the account that left ends in that account's name.
  UserCenterNeighbours::endPayCenter()(UserCenterNeighbours::PayCenterEnd::Account);
}
