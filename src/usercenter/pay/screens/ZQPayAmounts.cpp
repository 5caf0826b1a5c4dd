#include "usercenter/pay/screens/ZQPayAmounts.h"

#include <regex>

#include "platform/core/Format.h"

std::int64_t ZQPayAmounts::discountOf(const ns::Value& discount) {
  // Read as an amount: 0.95 is 95 hundredths, exactly.
  auto hundredths = ns::Money::fromValue(discount);
  if (!hundredths || !hundredths->isPositive() || hundredths->cents() > kNoDiscount) return kNoDiscount;
  return hundredths->cents();
}

ns::Money ZQPayAmounts::afterDiscount(ns::Money amount, std::int64_t discount) {
  if (discount <= 0 || discount > kNoDiscount || amount.cents() <= 0) return amount.cents() <= 0 ? ns::Money() : amount;
  // Both are bounded (an order is at most kMaximumCents), so the product fits.
  return ns::Money::fromCents(amount.cents() * discount / kNoDiscount);
}

std::optional<ns::Money> ZQPayAmounts::couponValue(const std::string& value, ns::Money price) {
  auto coupon = ns::Money::fromText(value);
  if (!coupon || coupon->cents() < 0 || *coupon > price) return std::nullopt;
  return coupon;
}

std::string ZQPayAmounts::text(ns::Money amount) {
  std::string shown = amount.text();
  if (shown.find('.') != std::string::npos) {
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
  }
  return shown;
}

ns::Money ZQPayAmounts::amountOf(const std::string& money) {
  auto amount = ns::Money::fromText(money);
  return amount && amount->cents() > 0 ? *amount : ns::Money();
}

long ZQPayAmounts::coins(const std::string& money) {
  const std::int64_t cents = amountOf(money).cents();
  return static_cast<long>((cents + 9) / 10);
}

std::string ZQPayAmounts::discountText(std::int64_t discount) {
  return ns::format("（%lld.%lld折）", static_cast<long long>(discount / 10), static_cast<long long>(discount % 10));
}

std::string ZQPayAmounts::discountOperand(std::int64_t discount) { return ns::Money::fromCents(discount).text(); }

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
