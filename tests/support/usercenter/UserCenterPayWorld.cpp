/*
 * Plays the payment server for user-center tests and keeps orders, coin and voucher balances,
 * coupons and pay ways, all behind mutex_. answer first takes a copy of the answering mode; in
 * Held mode a Pay/getUserSuccess request waits on holdMutex_ and released_, apart from mutex_, so
 * other routes keep being served while it waits. Other faulty modes give broken result answers,
 * and every remaining path is handled under mutex_. Orders come into being through the pay paths
 * and become paid through the cashier pages, the wallet notice, payNumber or walletPaid, which all
 * go through markPaid.
 */
#include "support/usercenter/UserCenterPayWorld.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/core/Format.h"
#include "support/usercenter/UserCenterServer.h"

namespace uctest {

namespace {

// An empty or unreadable amount counts as 0, since strtod gives 0 when it reads nothing.
double amountOf(const std::string& text) { return text.empty() ? 0 : std::strtod(text.c_str(), nullptr); }

UserCenterAnswer page(const std::string& title) {
  std::string html = "<html><head><title>" + title + "</title></head><body><p>" + title + "</p></body></html>";
  return UserCenterAnswer::raw(ns::Bytes(html.begin(), html.end()), 200, "text/html; charset=utf-8");
}

}  // namespace

std::optional<UserCenterAnswer> UserCenterPayWorld::answer(const UserCenterExchange& x, const std::string& apiBase) {
  const std::string& p = x.path;
  // The mode is copied under the lock so that the hold below runs without mutex_.
  Answering answering;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answering = answering_;
  }
  if (p == "Pay/getUserSuccess" && answering == Answering::Held) {
    // held_ counts the requests waiting, for heldCount. A wait ends on release_ or after 60
    // seconds, and the request then goes on to the truthful answer below.
    std::unique_lock<std::mutex> hold(holdMutex_);
    ++held_;
    released_.wait_for(hold, std::chrono::seconds(60), [this] { return release_; });
    --held_;
  }
  // HangUp, Unreadable, ErrorStatusPaid and any other mode not named here break only the result
  // query.
  if (p == "Pay/getUserSuccess" && answering != Answering::Truthful && answering != Answering::Held &&
      answering != Answering::Drip) {
    if (answering == Answering::HangUp) return UserCenterAnswer::hangUp();
    if (answering == Answering::Unreadable) {
      std::string junk = "<html>busy</html>";
      return UserCenterAnswer::raw(ns::Bytes(junk.begin(), junk.end()), 200);
    }
    if (answering == Answering::ErrorStatusPaid)
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"on", x.text("on")}}, 502);
    // The last case reports success for a different order number: "A1" comes back as "A1-other".
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"on", x.text("on") + "-other"}});
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (p == kPagePath || p == kWxPagePath) {
    // Opening a cashier page with ?o=<id> is what pays an H5 or WeChat order.
    markPaid(x.request.queryValue("o"));
    return page(p == kWxPagePath ? "微信支付" : "收银台");
  }
  if (p == kWalletNotifyPath) {
    // The provider posts the order as the form field "o"; the address may carry it as well.
    const std::string posted = x.text("o");
    markPaid(posted.empty() ? x.request.queryValue("o") : posted);
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"z", "1"}});
  }
  // A body the server could not read gets the server's own refusal.
  if (!x.decoded) return std::nullopt;
  if (p == "pay/getPayWayios") {
    const std::string user = x.text("zz");
    ns::Array data;
    for (const auto& way : ways_)
      data.addObject(ns::Dictionary{{"z", way}, {"b", "way-" + (way.isString() ? way.str() : way.description())}, {"d", ""}});
    return UserCenterAnswer::coded(ns::Dictionary{{"code", "1"},
                                                  {"msg", "ok"},
                                                  {"data", data},
                                                  {"ttb", std::to_string(coins_[user])},
                                                  {"djq", vouchers_[user]},
                                                  {"discount", discount_}});
  }
  if (p == "pay/getcoupons") {
    // A coupon is usable when the asked amount reaches its "pay_money": an asked "50" against
    // "100" gives "av" "0". Each coupon is a copy, so the stored coupon keeps no "av".
    const double asked = amountOf(x.text("mm"));
    ns::Array data;
    for (auto coupon : coupons_[x.text("z")]) {
      const bool usable = asked >= amountOf(coupon["pay_money"].isString() ? coupon["pay_money"].str() : "0");
      if (coupon["av"].isNil()) coupon.setObject(usable ? "1" : "0", "av");  // a coupon's own "av" is sent as written
      data.addObject(coupon);
    }
    return UserCenterAnswer::coded(ns::Dictionary{{"code", "1"}, {"data", data}});
  }
  const std::string number = x.text("on");
  // setBalanceAnswerOrder can make "on" name a different order number from the one requested.
  const std::string named = balanceAnswerOrder_.empty() ? number : balanceAnswerOrder_;
  // Asking again for a number that is already paid returns the same order id and takes no money.
  if ((p == "Ttbpaynew/ttbnew" || p == "Ttbpaynew/djqpay") && paidOrder(number))
    return UserCenterAnswer::coded(
        ns::Dictionary{{"z", "1"}, {"c", "支付成功"}, {"b", paidOrder(number)->id}, {"on", named}});
  if (p == "Ttbpaynew/ttbnew") {
    const std::string user = x.text("f");
    // The price is rounded to whole coins: "9.6" costs 10, so a balance of 9 is refused.
    const long price = std::lround(amountOf(x.text("b")));
    if (price < 0 || coins_[user] < price)
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"c", "平台币余额不足"}});
    coins_[user] -= price;
    auto& order = newOrder(p, user, x.text("b"), number);
    order.paid = true;
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"c", "支付成功"}, {"b", order.id}, {"on", named}});
  }
  if (p == "Ttbpaynew/djqpay") {
    const std::string user = x.text("f");
    const double price = amountOf(x.text("b"));
    // The 1e-9 margin lets a balance that matches the price but for float rounding still pay.
    if (price < 0 || vouchers_[user] + 1e-9 < price)
      return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"c", "代金券余额不足"}});
    vouchers_[user] -= price;
    auto& order = newOrder(p, user, x.text("b"), number);
    order.paid = true;
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"c", "支付成功"}, {"b", order.id}, {"on", named}});
  }
  if (p == "H5pay/pay" || p == "wxh5/h5pay" || p == "Wxh5other/h5pay") {
    const bool wechat = p != "H5pay/pay";
    // A price of zero or less is refused with code 11, written in the shape each reply uses: code
    // and msg for WeChat, z and b for H5.
    if (amountOf(x.text("b")) <= 0) {
      return wechat ? UserCenterAnswer::coded(ns::Dictionary{{"code", "11"}, {"msg", "免支付"}})
                    : UserCenterAnswer::coded(ns::Dictionary{{"z", "11"}, {"b", "免支付"}});
    }
    // The new order stays unpaid until its page address is opened.
    auto& order = newOrder(p, x.text("c"), x.text("b"), number);
    const std::string address = apiBase + (wechat ? kWxPagePath : kPagePath) + "?o=" + order.id;
    if (wechat) return UserCenterAnswer::coded(ns::Dictionary{{"code", "1"}, {"msg", "ok"}, {"data", address}});
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}, {"b", "下单成功"}, {"c", address}});
  }
  if (p == "APayapp/apppayios" || p == "APayappother/apppayios") {
    auto& order = newOrder(p, x.text("c"), x.text("b"), number);
    // The order id is placed after out_trade_no=, which orderIdOf looks for when walletPaid is
    // called.
    const std::string signedOrder = "app_id=2021000000000001&out_trade_no=" + order.id + "&total_amount=" +
                                    x.text("b") + "&subject=" + x.text("l") + "&sign=c2lnbmVk";
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"z", "1"}, {"c", signedOrder}});
  }
  if (p == "Pay/getUserSuccess" && !number.empty()) {
    auto result = UserCenterAnswer::coded(ns::Dictionary{{"z", paidOrder(number) ? "1" : "0"}, {"on", number}});
    // Drip writes the answer one byte every 0.05 seconds.
    if (answering_ == Answering::Drip) {
      result.chunkSize = 1;
      result.chunkPause = 0.05;
    }
    return result;
  }
  if (p == "Pay/getUserSuccess") {
    // With no order number, each paid order that markPaid counted for the user confirms one query,
    // and the next one after them gets "z" "0".
    auto it = unconfirmed_.find(x.text("z"));
    if (it == unconfirmed_.end() || it->second == 0) return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}});
    --it->second;
    return UserCenterAnswer::coded(ns::Dictionary{{"z", "1"}});
  }
  return std::nullopt;
}

// Returns a pointer into orders_. An empty number never matches, so orders made without "on" are
// never found here.
const UserCenterPayOrder* UserCenterPayWorld::paidOrder(const std::string& number) const {
  if (number.empty()) return nullptr;
  for (const auto& order : orders_)
    if (order.number == number && order.paid) return &order;
  return nullptr;
}

UserCenterPayOrder& UserCenterPayWorld::newOrder(const std::string& path, const std::string& user,
                                                 const std::string& amount, const std::string& number) {
  UserCenterPayOrder order;
  order.number = number;
  // The id is the counter padded to four digits: a counter of 7 gives "PO0007".
  order.id = ns::format("PO%04d", nextOrder_++);
  order.path = path;
  order.user = user;
  order.amount = amount;
  orders_.push_back(order);
  return orders_.back();
}

void UserCenterPayWorld::markPaid(const std::string& orderId) {
  for (auto& order : orders_) {
    // An order already paid is skipped, so paying it twice counts it only once in unconfirmed_.
    if (order.id != orderId || order.paid) continue;
    order.paid = true;
    ++unconfirmed_[order.user];
  }
}

void UserCenterPayWorld::setResultAnswering(Answering how) {
  {
    std::lock_guard<std::mutex> hold(holdMutex_);
    // Leaving Held lets waiting requests go at once; entering Held makes later requests wait.
    release_ = how != Answering::Held;
  }
  released_.notify_all();
  std::lock_guard<std::mutex> lock(mutex_);
  answering_ = how;
}

void UserCenterPayWorld::releaseHeld() {
  {
    std::lock_guard<std::mutex> hold(holdMutex_);
    // release_ stays true, so later requests in Held mode also pass until setResultAnswering(Held)
    // is called again.
    release_ = true;
  }
  released_.notify_all();
}

int UserCenterPayWorld::heldCount() const {
  std::lock_guard<std::mutex> hold(holdMutex_);
  return held_;
}

void UserCenterPayWorld::setBalanceAnswerOrder(std::string number) {
  std::lock_guard<std::mutex> lock(mutex_);
  balanceAnswerOrder_ = std::move(number);
}

void UserCenterPayWorld::setCoins(const std::string& user, long coins) {
  std::lock_guard<std::mutex> lock(mutex_);
  coins_[user] = coins;
}

long UserCenterPayWorld::coins(const std::string& user) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = coins_.find(user);
  return it == coins_.end() ? 0 : it->second;
}

void UserCenterPayWorld::setVouchers(const std::string& user, double yuan) {
  std::lock_guard<std::mutex> lock(mutex_);
  vouchers_[user] = yuan;
}

double UserCenterPayWorld::vouchers(const std::string& user) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = vouchers_.find(user);
  return it == vouchers_.end() ? 0 : it->second;
}

void UserCenterPayWorld::setPayWays(std::vector<std::string> ways) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each string is turned into a value.
  ways_.assign(ways.begin(), ways.end());
}

void UserCenterPayWorld::setPayWayValues(std::vector<ns::Value> ways) {
  std::lock_guard<std::mutex> lock(mutex_);
  ways_ = std::move(ways);
}

void UserCenterPayWorld::setDiscount(double discount) {
  std::lock_guard<std::mutex> lock(mutex_);
  discount_ = ns::Value(discount);
}

void UserCenterPayWorld::setDiscountText(std::string discount) {
  std::lock_guard<std::mutex> lock(mutex_);
  discount_ = ns::Value(std::move(discount));
}

void UserCenterPayWorld::addCoupon(const std::string& user, ns::Dictionary coupon) {
  std::lock_guard<std::mutex> lock(mutex_);
  coupons_[user].push_back(std::move(coupon));
}

void UserCenterPayWorld::clearCoupons(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  coupons_.erase(user);
}

std::vector<UserCenterPayOrder> UserCenterPayWorld::orders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return orders_;
}

std::string UserCenterPayWorld::orderIdOf(const std::string& signedOrder) {
  const std::string key = "out_trade_no=";
  auto at = signedOrder.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  // With no & after the id, find gives npos and substr takes the rest: "a=1&out_trade_no=PO0003"
  // gives "PO0003". No key gives "".
  return signedOrder.substr(at, signedOrder.find('&', at) - at);
}

bool UserCenterPayWorld::payNumber(const std::string& number) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool found = false;
  // Every order with that number is marked paid, not only the first.
  for (const auto& order : orders_)
    if (order.number == number) {
      markPaid(order.id);
      found = true;
    }
  return found;
}

bool UserCenterPayWorld::walletPaid(const std::string& signedOrder) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string id = orderIdOf(signedOrder);
  // Only the first order with the id is needed, since markPaid already marks every order with that
  // id.
  for (const auto& order : orders_)
    if (order.id == id) {
      markPaid(id);
      return true;
    }
  return false;
}

}  // namespace uctest
