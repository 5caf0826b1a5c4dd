// The pay center's amount rules: exact decimal arithmetic on the yuan texts (rounded down to
// cents), platform coins (ten to the yuan, rounded up), the discount text and the check an amount
// from the game must pass.
#pragma once

#include <string>
#include <string_view>

class ZQPayAmounts {
 public:
  // "a - b" (way "-") or "a * b" (way "*"), rounded down to two decimals, printed without
  // trailing zeros ("5.7"). Text that is not a number counts as 0.
  static std::string calculateMoney(const std::string& money, const std::string& money1, const std::string& way);
  // Coins for an amount in yuan: ten times the amount, rounded up (0.1 -> 1, 5.7 -> 57).
  static long coins(const std::string& money);
  // "（9.5折）" for 0.95.
  static std::string discountText(float discount);
  // The discount as an amount operand ("%f": "0.950000").
  static std::string discountOperand(float discount);
  // Digits with at most one point and at most two decimals, above zero and at most the largest
  // order the game's side allows (ns::Money::kMaximumCents): "6", "6.00", "0.01", "1000000".
  static bool isValidAmount(const std::string& money);
  // Whether an amount text is below zero.
  static bool isNegative(const std::string& money);
};
