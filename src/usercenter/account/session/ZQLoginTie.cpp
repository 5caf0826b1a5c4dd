#include "usercenter/account/session/ZQLoginTie.h"

ZQLoginTie ZQLoginTie::now() { return ZQLoginTie(ZQLoginSession::context()); }

bool ZQLoginTie::lasts() const {
  auto login = login_.lock();
  return login && login == ZQLoginSession::context();
}

std::optional<ZQSession> ZQLoginTie::session() const {
  if (!lasts()) return std::nullopt;
  return login_.lock()->value();
}

std::optional<ns::Value> ZQLoginTie::account() const {
  auto login = session();
  if (!login) return std::nullopt;
  return ns::Value(login->userName);
}
