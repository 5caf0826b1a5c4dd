/*
 * Thin wrappers over ns::Money and the compiler's overflow-checked multiply; a value Money cannot
 * read counts as 0 cents.
 */
#include "sdk/SPayAmount.h"

std::int64_t SCentsValue(const ns::Value& value) {
  auto money = ns::Money::fromValue(value);
  return money ? money->cents() : 0;
}

std::optional<std::int64_t> SCheckedProduct(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

std::string SCentsText(std::int64_t cents) { return ns::Money::fromCents(cents).text(); }
