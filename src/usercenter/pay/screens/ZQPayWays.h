// The pay ways one entry of the pay center offers: what the server's list of ways, once read,
// says. Until the list is read, and when the server refused it or its answer could not be read
// (or named no way the pay center knows), no way is offered: the player can choose none, and no
// order goes out by a way the server did not offer.
#pragma once

#include <cstdint>

#include "platform/core/Value.h"

class ZQPayWays {
 public:
  enum class State {
    Asking,       // the list is not read yet
    Offered,      // the list was read and offers these ways
    NoneOffered,  // refused, unreadable, or a list of no way the pay center knows
  };

  // The pay styles of ZQNewPayVC, by the number the server gives them: 1 web WeChat, 2 web
  // wallet, 3 coins, 4 vouchers, 5 (or 31) the wallet app, 6 (or 32) official WeChat.
  static constexpr std::int64_t kFirstStyle = 1;
  static constexpr std::int64_t kLastStyle = 6;

  static ZQPayWays asking() { return ZQPayWays(State::Asking); }
  static ZQPayWays none() { return ZQPayWays(State::NoneOffered); }
  // The "data" list of an answer the server gave as a success: each entry's "z" read wholly as a
  // code. A list that names no known way offers none.
  static ZQPayWays fromList(const ns::Array& list);

  State state() const { return state_; }
  bool offers(std::int64_t style) const;
  // The way the list names first (31 and 32 as 5 and 6), as the pay center preselects it; 0 when
  // the first entry is no code. It may name a way the pay center does not know (7): that
  // preselects nothing it can pay by.
  std::int64_t firstWay() const { return firstWay_; }
  // Whether the wallet app or official WeChat is offered in its second kind (31, 32).
  bool walletAppSecondKind() const { return walletAppSecondKind_; }
  bool weChatSecondKind() const { return weChatSecondKind_; }

 private:
  explicit ZQPayWays(State state) : state_(state) {}

  State state_;
  unsigned offered_ = 0;  // bit n: style n
  std::int64_t firstWay_ = 0;
  bool walletAppSecondKind_ = false;
  bool weChatSecondKind_ = false;
};
