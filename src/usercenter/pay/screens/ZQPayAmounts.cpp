#include "usercenter/pay/screens/ZQPayAmounts.h"

#include <regex>

#include "platform/core/Format.h"
#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/Money.h"

namespace {

ns::DecimalNumberRef decimal(const std::string& text) {
  auto number = ns::DecimalNumber::decimalNumberWithString(text);
  return number && !number->isNaN() ? number : ns::DecimalNumber::zero();
}

}  // namespace

std::string ZQPayAmounts::calculateMoney(const std::string& money, const std::string& money1, const std::string& way) {
  auto a = decimal(money);
  auto b = decimal(money1);
  ns::DecimalNumberRef result = way == "-" ? a->decimalNumberBySubtracting(*b) : a->decimalNumberByMultiplyingBy(*b);
  // Down toward zero for the positive amounts, as the operator's rounding behaviour does.
  result = result->decimalNumberByRoundingToScale(2, result->isNegative() ? ns::RoundingMode::Up : ns::RoundingMode::Down);
  return result->isNaN() ? std::string("0") : result->stringValue();
}

long ZQPayAmounts::coins(const std::string& money) {
  auto tenfold = decimal(money)->decimalNumberByMultiplyingByPowerOf10(1);
  auto rounded = tenfold->decimalNumberByRoundingToScale(0, ns::RoundingMode::Up);
  return rounded->isNaN() ? 0 : static_cast<long>(rounded->longLongValue());
}

std::string ZQPayAmounts::discountText(float discount) { return ns::format("（%.1f折）", discount * 10); }

std::string ZQPayAmounts::discountOperand(float discount) { return ns::format("%f", discount); }

bool ZQPayAmounts::isValidAmount(const std::string& money) {
  // Anything much longer than the largest order's text is refused before the pattern looks at it.
  static const std::size_t longest = ns::Money::maximum().text().size() + 8;
  if (money.size() > longest) return false;
  // Plain digits only: the pay centre shows and charges this text as it is.
  static const std::regex shape("^[0-9]+(\\.[0-9]{1,2})?$");
  if (!std::regex_match(money, shape)) return false;
  auto amount = ns::Money::fromText(money);
  return amount && amount->isPositive() && !amount->exceedsMaximum();
}

bool ZQPayAmounts::isNegative(const std::string& money) { return decimal(money)->isNegative(); }
