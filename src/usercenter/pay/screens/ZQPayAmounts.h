// The pay center's amount rules, in exact decimals, never in binary floating point: the discount
// (the server's factor as a float, used as it prints with "%f"), the amount after a coupon or the
// discount (rounded down to the cent), the coupon's range (its exact value, from 0 to the price),
// platform coins (ten to the yuan, rounded up), the texts the screen shows and the check an
// amount from the game must pass.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/foundation/Money.h"

class ZQPayAmounts {
 public:
  // The whole price: no discount.
  static constexpr float kNoDiscount = 1.0f;

  // The server's "discount" (0.95 for 5 % off) as its float value; the whole price (kNoDiscount)
  // for anything that is not a number above 0 and at most 1, so a discount never raises a charge.
  // A text counts only when it is wholly one decimal number (blanks around it aside).
  static float discountOf(const ns::Value& discount);
  // The factor the price is multiplied by: the discount printed with "%f" ("0.955000").
  static std::string discountFactor(float discount);
  // Two decimal texts combined by `way` ('-' subtracts the second, '*' multiplies), rounded down
  // to the cent, printed without trailing zeros ("5.7", "0"); nothing when either is no number
  // the decimals hold as written (more than 38 significant digits).
  static std::optional<std::string> calculateMoney(const std::string& money, const std::string& money1, char way);
  // An amount after the discount: the amount times discountFactor, rounded down to the cent.
  static std::string afterDiscount(const std::string& amount, float discount);
  // Whether a coupon's value, exactly as written, is a number from 0 to the price ("6.004" is
  // above 6.00); a value the decimals cannot hold as written (past 38 significant digits) is not.
  static bool couponFits(const std::string& value, const std::string& price);

  // Coins for an amount in yuan: ten times the amount, rounded up (0.1 -> 1, 5.7 -> 57).
  static long coins(const std::string& money);
  // "（9.5折）" for 0.95: the discount times ten with one decimal.
  static std::string discountText(float discount);
  // The discount as the order requests send it: "0.95", "1.00".
  static std::string discountOperand(float discount);
  // Digits with at most one point and at most two decimals, above zero and at most the largest
  // order the game's side allows (ns::Money::kMaximumCents): "6", "6.00", "0.01", "1000000".
  static bool isValidAmount(const std::string& money);
};
