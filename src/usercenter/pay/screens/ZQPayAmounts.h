// The pay center's amount rules, in whole cents (ns::Money), never in binary floating point: the
// discount (hundredths of the price, above 0 and at most the whole price), the coupon (from 0 to
// the price), the amount after them rounded down to the cent, platform coins (ten to the yuan,
// rounded up), the texts the screen shows and the check an amount from the game must pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/foundation/Money.h"

class ZQPayAmounts {
 public:
  // The whole price: no discount.
  static constexpr std::int64_t kNoDiscount = 100;

  // The server's "discount" (0.95 for 5 % off) in hundredths; the whole price (kNoDiscount) for
  // anything that is not a number above 0 and at most 1, so a discount never raises a charge.
  static std::int64_t discountOf(const ns::Value& discount);
  // The amount after the discount, rounded down to the cent.
  static ns::Money afterDiscount(ns::Money amount, std::int64_t discount);
  // The coupon's value when it is a number from 0 to the price; nothing otherwise.
  static std::optional<ns::Money> couponValue(const std::string& value, ns::Money price);

  // An amount as the screen shows it: yuan without trailing zeros ("5.7", "6", "0.01").
  static std::string text(ns::Money amount);
  // An amount text as the game passed it (already checked by isValidAmount); 0 for anything else.
  static ns::Money amountOf(const std::string& money);
  // Coins for an amount in yuan: ten times the amount, rounded up (0.1 -> 1, 5.7 -> 57).
  static long coins(const std::string& money);
  // "（9.5折）" for 95.
  static std::string discountText(std::int64_t discount);
  // The discount as the order requests send it: "0.95", "1.00".
  static std::string discountOperand(std::int64_t discount);
  // Digits with at most one point and at most two decimals, above zero and at most the largest
  // order the game's side allows (ns::Money::kMaximumCents): "6", "6.00", "0.01", "1000000".
  static bool isValidAmount(const std::string& money);
};
