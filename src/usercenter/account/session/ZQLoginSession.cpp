/*
 * Keeps the one strong reference to the current login context in a function-local slot and mirrors
 * its name, session id and sub-account into the ShareVale store. begin() ends any open login, then
 * installs a fresh context. end() marks a context ended, clears the slot and store if that context
 * is current, then runs its end watches and tells its owned work. The slot is tied to the store it
 * was begun under, so a new ShareVale instance makes the session read as logged out.
 */
#include "usercenter/account/session/ZQLoginSession.h"

#include <utility>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "usercenter/account/session/ShareVale.h"

#define SESSION_ASSERT_MAIN() GAMEHOST_ASSERT_MAIN("ZQLoginSession")

namespace {

// The store the login now was begun under: a new store (a restart of the SDK) starts logged out.
std::weak_ptr<ShareVale>& slotStore() {
  static std::weak_ptr<ShareVale>& store = *new std::weak_ptr<ShareVale>();
  return store;
}

}  // namespace

std::shared_ptr<ZQLoginContext>& ZQLoginSession::slot() {
  static std::shared_ptr<ZQLoginContext>& login = *new std::shared_ptr<ZQLoginContext>();
  // If the shared ShareVale is a different object, or the recorded one is gone (lock() gives
  // null), the old login is dropped here, on read.
  if (login && slotStore().lock() != ShareVale::sharedInstance()) login.reset();
  return login;
}

ZQSession ZQLoginSession::current() {
  SESSION_ASSERT_MAIN();
  auto session = loggedInNow().session();
  // Copies the value, so later changes to the context do not show in what was returned.
  return session ? *session : ZQSession();
}

ZQLoginTie ZQLoginSession::loggedInNow() {
  SESSION_ASSERT_MAIN();
  return ZQLoginTie(slot());
}

ZQLoginTie ZQLoginSession::begin(const std::string& userName, const std::string& sid) {
  SESSION_ASSERT_MAIN();
  // The previous login's watches and owned work run before the new context exists, so none of them
  // sees the new account.
  end(loggedInNow(), "a new login");
  auto next = std::make_shared<ZQLoginContext>();
  next->value_.userName = userName;
  next->value_.sid = sid;
  next->value_.loggedIn = true;
  auto store = ShareVale::sharedInstance();
  // Recording the store keeps slot() from discarding the new login on its next read.
  slotStore() = store;
  slot() = next;
  store->setUserName(ns::Value(userName));
  store->setSid(ns::Value(sid));
  // The previous sub-account is cleared until chooseSubAccount() sets one for this login.
  store->setSubUserName(ns::Value());
  return ZQLoginTie(next);
}

void ZQLoginSession::chooseSubAccount(const std::string& subUserName) {
  SESSION_ASSERT_MAIN();
  auto login = loggedInNow().lasting();
  if (!login) {
    ns::log("A sub-account was chosen with no session open; it is not kept");
    return;
  }
  login->value_.subUserName = subUserName;
  ShareVale::sharedInstance()->setSubUserName(ns::Value(subUserName));
}

void ZQLoginSession::end(const ZQLoginTie& login, const std::string& why) {
  SESSION_ASSERT_MAIN();
  auto ending = login.lasting();
  if (!ending) return;
  ns::Log("Login session of %@ ends: %@", ending->value_.userName, why);
  // Once this is set, every handle's lasting() returns null, even inside callbacks below that
  // still hold the context.
  ending->ended_ = true;
  // The store holds nobody before anyone hears of the end, so whatever an end watch does sees
  // nobody logged in.
  if (slot() == ending) {
    slot().reset();
    auto store = ShareVale::sharedInstance();
    store->setSid(ns::Value());
    store->setSubUserName(ns::Value());
  }
  // Watches and owned work are moved out so the context keeps neither. A watch that calls
  // whenEnded sees an ended login and adds nothing.
  auto watches = std::exchange(ending->endWatches_, {});
  auto owned = std::exchange(ending->owned_, {});
  // This local hold is dropped before the callbacks run; if no other strong hold remains, the
  // context is destroyed and its handles have expired while they run.
  ending.reset();
  for (const auto& weak : watches)
    if (auto watch = weak.lock()) (*watch)();
  // Owned work hears of the end only after every watch has run, in the map's type_index order.
  for (const auto& [kind, work] : owned) work->loginEnded();
}
