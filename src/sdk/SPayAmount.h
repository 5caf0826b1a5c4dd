// Money of a pay request in whole cents (ns::Money): the price read exactly from the page's
// decimal text (never through a float), the order total with overflow checks, and the amount
// text the order and the pay centre are given. One order may be at most kMaxOrderCents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/foundation/Money.h"

inline constexpr std::int64_t kMaxOrderCents = ns::Money::kMaximumCents;
// The longest product name, description or coin name a page may give (in UTF-16 units).
inline constexpr std::size_t kMaxProductTextLength = 256;

// A price text that is wholly a decimal number ("6", "0.99", "1e3"; blanks around it allowed) or
// a number's value, in cents, rounded to the nearest cent with a tie going to the even cent
// (0.005 -> 0, 0.015 -> 2). Beyond the 64-bit range it saturates (an infinite number too); a
// text with anything more than the number ("6,000", "6abc"), a boolean, or no number at all, is 0.
std::int64_t SCentsValue(const ns::Value& value);

// a * b, or nothing when it leaves the 64-bit range.
std::optional<std::int64_t> SCheckedProduct(std::int64_t a, std::int64_t b);

// "6.00" for 600 cents; "-0.50" for -50.
std::string SCentsText(std::int64_t cents);
