/*
 * Reads a login context through a weak pointer, treating an expired context and an ended one alike
 * as no login; whenEnded and ownedSlot attach work only to a login that still lasts.
 */
#include "usercenter/account/session/ZQLoginTie.h"

#include <algorithm>

#include "usercenter/account/session/ZQLoginSession.h"

std::shared_ptr<ZQLoginContext> ZQLoginTie::lasting() const {
  auto login = login_.lock();
  return login && !login->ended_ ? login : nullptr;
}

bool ZQLoginTie::lasts() const { return lasting() != nullptr; }

std::optional<ZQSession> ZQLoginTie::session() const {
  auto login = lasting();
  if (!login) return std::nullopt;
  return login->value_;
}

std::optional<ns::Value> ZQLoginTie::account() const {
  auto login = lasting();
  if (!login) return std::nullopt;
  return ns::Value(login->value_.userName);
}

bool ZQLoginTie::sameLogin(const ZQLoginTie& other) const {
  // Equal owners mean both handles point at one context object. The expiry check makes two handles
  // to nothing, or to a destroyed context, compare unequal; an ended context that still exists
  // still compares equal.
  return !login_.owner_before(other.login_) && !other.login_.owner_before(login_) && !login_.expired();
}

ZQLoginTie::EndWatch ZQLoginTie::whenEnded(std::function<void()> ended) const {
  auto login = lasting();
  if (!login || !ended) return nullptr;
  auto& watches = login->endWatches_;
  // Watches whose work has gone make room: a long login's pays leave nothing behind.
  watches.erase(std::remove_if(watches.begin(), watches.end(), [](const auto& w) { return w.expired(); }),
                watches.end());
  // The context keeps only a weak pointer, so the caller must hold the returned watch; otherwise
  // it expires, gets pruned and never runs.
  auto watch = std::make_shared<std::function<void()>>(std::move(ended));
  watches.push_back(watch);
  return watch;
}

std::shared_ptr<ZQLoginOwned> ZQLoginTie::ownedSlot(std::type_index kind,
                                                    const std::function<std::shared_ptr<ZQLoginOwned>()>& make) const {
  auto login = lasting();
  if (!login) return nullptr;
  auto found = login->owned_.find(kind);
  if (found != login->owned_.end()) return found->second;
  // A null maker only looks up; make runs at most once per kind while its result stays stored.
  if (!make) return nullptr;
  auto made = make();
  // A maker returning null stores nothing, so the next call for that kind tries the maker again.
  if (made) login->owned_[kind] = made;
  return made;
}
