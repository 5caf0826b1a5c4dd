#include "usercenter/pay/screens/ZQPayAmounts.h"

#include <regex>

#include "platform/core/Format.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/DecimalNumber.h"

float ZQPayAmounts::discountOf(const ns::Value& discount) {
  float factor = 0;
  if (const std::string* text = discount.string()) {
    // The whole text is the number or there is none: "0.9abc" is no 0.9.
    if (ns::DecimalNumber::decimalNumberWithString(*text)) factor = ns::floatValue(*text);
  } else if (const ns::Number* number = discount.number()) {
    factor = number->floatValue();
  }
  // NaN fails both tests.
  return factor > 0 && factor <= kNoDiscount ? factor : kNoDiscount;
}

std::string ZQPayAmounts::discountFactor(float discount) { return ns::format("%f", static_cast<double>(discount)); }

std::optional<std::string> ZQPayAmounts::calculateMoney(const std::string& money, const std::string& money1, char way) {
  auto a = ns::DecimalNumber::decimalNumberWithStringExactly(money);
  auto b = ns::DecimalNumber::decimalNumberWithStringExactly(money1);
  if (!a || !b || a->isNaN() || b->isNaN()) return std::nullopt;
  auto combined = way == '*' ? a->decimalNumberByMultiplyingBy(*b) : a->decimalNumberBySubtracting(*b);
  auto cents = combined ? combined->decimalNumberByRoundingToScale(2, ns::RoundingMode::Down) : nullptr;
  if (!cents || cents->isNaN()) return std::nullopt;
  return cents->stringValue();
}

std::string ZQPayAmounts::afterDiscount(const std::string& amount, float discount) {
  auto result = calculateMoney(amount, discountFactor(discount), '*');
  // Below 0 (or no number at all) nothing is charged.
  if (!result || ns::DecimalNumber::decimalNumberWithString(*result)->isNegative()) return "0";
  return *result;
}

bool ZQPayAmounts::couponFits(const std::string& value, const std::string& price) {
  // Read exactly: rounded to the decimals' 38 digits, a value just above the price could pass.
  auto coupon = ns::DecimalNumber::decimalNumberWithStringExactly(value);
  auto whole = ns::DecimalNumber::decimalNumberWithStringExactly(price);
  if (!coupon || !whole || coupon->isNaN() || whole->isNaN()) return false;
  return !coupon->isNegative() && coupon->compare(*whole) <= 0;
}

long ZQPayAmounts::coins(const std::string& money) {
  // Amounts here carry at most two decimals (rounded down to the cent before they get here).
  auto amount = ns::Money::fromText(money);
  const std::int64_t cents = amount && amount->cents() > 0 ? amount->cents() : 0;
  return static_cast<long>((cents + 9) / 10);
}

std::string ZQPayAmounts::discountText(float discount) {
  return ns::format("（%.1f折）", static_cast<double>(discount * 10.0f));
}

std::string ZQPayAmounts::discountOperand(float discount) { return ns::format("%.2f", static_cast<double>(discount)); }

bool ZQPayAmounts::isValidAmount(const std::string& money) {
  // Anything much longer than the largest order's text is refused before the pattern looks at it.
  static const std::size_t longest = ns::Money::maximum().text().size() + 8;
  if (money.size() > longest) return false;
  // Plain digits only: the pay centre shows and charges this text as it is.
  static const core::NoDestructor<std::regex> shape("^[0-9]+(\\.[0-9]{1,2})?$");
  if (!std::regex_match(money, *shape)) return false;
  auto amount = ns::Money::fromText(money);
  return amount && amount->isPositive() && !amount->exceedsMaximum();
}
