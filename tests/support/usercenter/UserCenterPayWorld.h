// The pay side of the loopback user-center server: per account a platform-coin balance (in
// coins) and a voucher balance (in yuan), the game's pay ways and discount, the account's
// coupons, and the orders the pay paths create. It answers the pay ways, coupons, coin and
// voucher payments, H5 and WeChat page orders, wallet-app orders and the result poll, and serves
// the pay pages. A payment counts as made only when the server itself sees it: a page order when
// its page is opened, a wallet order when the wallet notifies the server. An order request that
// carries the pay center's order number ("on") names its order by it: a balance payment of a
// number already paid is answered as paid again without a second charge, and the poll that names
// a number answers {"z": "1"} when an order of that number is paid ({"z": "0"} otherwise), echoing
// the number. A poll without a number answers {"z": "1"} once for each payment made since the
// last such answer. Coin and voucher answers name the number they were asked about ("on").
//
// The world can also answer its result queries and balance payments the way a troubled server
// does: late (held until the test lets them go), unreadably, with an error status over a "paid"
// body, about another order, by hanging up, or dripping one byte at a time.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace uctest {

struct UserCenterExchange;
struct UserCenterAnswer;

// One order the pay paths created.
struct UserCenterPayOrder {
  std::string id;
  std::string path;     // the order path: "H5pay/pay", "wxh5/h5pay", "APayapp/apppayios", ...
  std::string user;
  std::string amount;   // "b" as sent
  std::string number;   // the pay center's order number ("on"), "" when none was sent
  bool paid = false;
};

class UserCenterPayWorld {
 public:
  // The page of a page order ("paypage/h5" or "paypage/wx", with "?o=<order id>") and the
  // wallet's notification path (a POST whose form field "o" is the order id).
  static constexpr const char* kPagePath = "paypage/h5";
  static constexpr const char* kWxPagePath = "paypage/wx";
  static constexpr const char* kWalletNotifyPath = "APayapp/notify";

  // The answer to a pay path, or nullopt for a path outside the pay world. `apiBase` is the
  // server's "…/sdkapicoupon/" address (pay page addresses are made from it).
  std::optional<UserCenterAnswer> answer(const UserCenterExchange& exchange, const std::string& apiBase);

  // ---- the world, as tests and the demo set it up ----
  void setCoins(const std::string& user, long coins);
  long coins(const std::string& user) const;
  void setVouchers(const std::string& user, double yuan);
  double vouchers(const std::string& user) const;
  // Pay way ids in the server's order ("3", "4", "1", "2", "31", "32" by default).
  void setPayWays(std::vector<std::string> ways);
  // The same with ways of any JSON form (a number, true, null).
  void setPayWayValues(std::vector<ns::Value> ways);
  // The discount factor sent as "discount" (0: none).
  void setDiscount(double discount);
  // The discount sent as the text the server wrote ("0.9", "0.9abc").
  void setDiscountText(std::string discount);
  // A coupon of an account: {"cid", "coupon_name", "pay_money", "coupon_money", "av_time", "gid"};
  // "av" is "1" when the asked amount reaches "pay_money".
  void addCoupon(const std::string& user, ns::Dictionary coupon);
  void clearCoupons(const std::string& user);

  // How result queries ("Pay/getUserSuccess") are answered.
  enum class Answering {
    Truthful,         // as the world stands
    Held,             // as the world stands once let go (releaseHeld), until then nothing
    Unreadable,       // a 200 whose body is no coded answer
    ErrorStatusPaid,  // a 502 whose body is a coded {"z": "1"} for the asked order
    AnotherOrder,     // {"z": "1"} naming another order
    HangUp,           // the connection closes without an answer
    Drip,             // the truthful answer, one byte at a time
  };
  void setResultAnswering(Answering how);
  // Lets the held queries (and the ones to come, until set again) be answered.
  void releaseHeld();
  // Result queries held now.
  int heldCount() const;
  // The order number coin and voucher answers name ("": the one asked about).
  void setBalanceAnswerOrder(std::string number);

  std::vector<UserCenterPayOrder> orders() const;
  // The wallet's notification for the order that the signed string names: marks it paid.
  bool walletPaid(const std::string& signedOrder);
  // Marks the orders of a pay-center order number paid, as a provider's notification would.
  bool payNumber(const std::string& number);
  // The order id a signed wallet order string carries ("out_trade_no=…").
  static std::string orderIdOf(const std::string& signedOrder);

 private:
  UserCenterPayOrder& newOrder(const std::string& path, const std::string& user, const std::string& amount,
                               const std::string& number);
  // The paid order of that number, or null.
  const UserCenterPayOrder* paidOrder(const std::string& number) const;
  void markPaid(const std::string& orderId);

  mutable std::mutex mutex_;
  std::map<std::string, long> coins_;
  std::map<std::string, double> vouchers_;
  std::vector<ns::Value> ways_{ns::Value("3"), ns::Value("4"), ns::Value("1"), ns::Value("2"), ns::Value("31"), ns::Value("32")};
  ns::Value discount_ = ns::Value(0.0);
  std::map<std::string, std::vector<ns::Dictionary>> coupons_;
  std::vector<UserCenterPayOrder> orders_;
  std::map<std::string, int> unconfirmed_;  // payments made, per user, not yet answered to a poll
  int nextOrder_ = 1;
  Answering answering_ = Answering::Truthful;
  std::string balanceAnswerOrder_;
  // The held queries wait here, outside the world's lock.
  mutable std::mutex holdMutex_;
  std::condition_variable released_;
  bool release_ = false;
  int held_ = 0;
};

}  // namespace uctest
