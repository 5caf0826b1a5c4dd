// The one handle of a login (see ZQLoginSession): a weak hold on its context. While the login
// lasts the handle gives its account and session; once it ended (or the session store it was
// made under went) it gives nothing, runs no new watch and makes no owned work, so work holding
// it can neither name the account that left nor land under the next one. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>

#include "platform/core/Value.h"

#include <string>

class ZQLoginContext;
class ZQLoginOwned;

// A login's value: the account, its chosen sub-account and the session id.
struct ZQSession {
  std::string userName;
  std::string subUserName;
  std::string sid;
  bool loggedIn = false;
};

class ZQLoginTie {
 public:
  // Something to do when the login ends; it stays registered while the watch lives.
  using EndWatch = std::shared_ptr<std::function<void()>>;

  // Tied to nothing.
  ZQLoginTie() = default;

  // Whether its login lasts (has not ended).
  bool lasts() const;
  // Its login's value while the login lasts.
  std::optional<ZQSession> session() const;
  // Its login's account name while the login lasts.
  std::optional<ns::Value> account() const;
  // Whether both handles hold the same login (ended or not).
  bool sameLogin(const ZQLoginTie& other) const;

  // Runs `ended` once when the login ends, while the returned watch lives; null (and nothing
  // will run) when the login has ended already.
  EndWatch whenEnded(std::function<void()> ended) const;

  // The login's work of kind T, made by `make` on first use; null once the login has ended.
  template <class T>
  std::shared_ptr<T> owned(const std::function<std::shared_ptr<T>()>& make) const {
    return std::static_pointer_cast<T>(ownedSlot(std::type_index(typeid(T)), [&] { return make(); }));
  }
  // The login's work of kind T if it has been made and the login lasts, else null.
  template <class T>
  std::shared_ptr<T> ownedIfAny() const {
    return std::static_pointer_cast<T>(ownedSlot(std::type_index(typeid(T)), nullptr));
  }

 private:
  friend class ZQLoginSession;
  explicit ZQLoginTie(std::weak_ptr<ZQLoginContext> login) : login_(std::move(login)) {}
  std::shared_ptr<ZQLoginContext> lasting() const;
  std::shared_ptr<ZQLoginOwned> ownedSlot(std::type_index kind,
                                          const std::function<std::shared_ptr<ZQLoginOwned>()>& make) const;
  std::weak_ptr<ZQLoginContext> login_;
};
