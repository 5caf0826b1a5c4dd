/*
 * Implements a decimal number held as a 128-bit unsigned mantissa, a power-of-ten exponent, a sign
 * and a NaN flag. Each factory and arithmetic operation turns mantissas into digit vectors and
 * computes an exact result. That result then goes through `finish`, which rounds once to 38 digits
 * (or to a requested minimum exponent), moves trailing zeros into the exponent and rejects
 * exponents above kMaxExponent. Text input takes the same path through `readDecimal`. When
 * `finish` rejects a result, the factories return nullptr, while arithmetic returns NaN through
 * `make`.
 */
#include "platform/foundation/DecimalNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/runtime/Class.h"

namespace ns {

using u128 = unsigned __int128;

// The raw fields of a DecimalNumber as `finish` produces them; a default-initialised Parts is
// zero, not NaN.
struct DecimalNumber::Parts {
  u128 mantissa = 0;
  int exponent = 0;
  bool negative = false;
  bool nan = false;
};

// Takes the fields as given: no rounding, trimming or range check happens here, so callers pass
// output of `finish` or fields already in range.
DecimalNumber::DecimalNumber(const Parts& parts)
    : mantissa_(parts.mantissa), exponent_(parts.exponent), negative_(parts.negative), nan_(parts.nan) {}

namespace {

// Arithmetic works on plain decimal digits (least significant first, no high zeros), wide
// enough for exact intermediate results; only the final result is rounded to 38 digits.
using Digits = std::vector<std::uint8_t>;

// Keeps every Digits value free of high zeros, so zero is the empty vector and comparing lengths
// is meaningful.
void trim(Digits& d) {
  while (!d.empty() && d.back() == 0) d.pop_back();
}

// Example: 305 becomes {5,0,3}, and 0 becomes the empty vector, matching the trimmed zero form.
Digits fromU128(u128 v) {
  Digits d;
  while (v) {
    d.push_back(static_cast<std::uint8_t>(v % 10));
    v /= 10;
  }
  return d;
}

// Callers pass at most 38 digits after `finish`, and 38 nines still fit in 128 bits.
u128 toU128(const Digits& d) {
  u128 v = 0;
  for (auto it = d.rbegin(); it != d.rend(); ++it) v = v * 10 + *it;
  return v;
}

// Both inputs must be trimmed: a longer vector is then the larger number, and equal lengths are
// compared from the most significant digit down.
int compareDigits(const Digits& a, const Digits& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// The loop continues while a carry is left, so 95 + 7, that is {5,9} + {7}, yields {2,0,1}.
Digits addDigits(const Digits& a, const Digits& b) {
  Digits r;
  r.reserve(std::max(a.size(), b.size()) + 1);
  int carry = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int s = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
    r.push_back(static_cast<std::uint8_t>(s % 10));
    carry = s / 10;
  }
  trim(r);
  return r;
}

// a - b for a >= b.
Digits subtractDigits(const Digits& a, const Digits& b) {
  // The final borrow is dropped because a >= b; trim removes the high zeros a result such as 100 -
  // 99 leaves behind.
  Digits r = a;
  int borrow = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    int s = r[i] - borrow - (i < b.size() ? b[i] : 0);
    borrow = s < 0;
    r[i] = static_cast<std::uint8_t>(s < 0 ? s + 10 : s);
  }
  trim(r);
  return r;
}

Digits multiplyDigits(const Digits& a, const Digits& b) {
  if (a.empty() || b.empty()) return {};
  // Column sums are accumulated first and carried once afterwards; a + b columns always hold the
  // product, so no carry is left at the end.
  std::vector<unsigned> acc(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) acc[i + j] += a[i] * b[j];
  Digits r(acc.size());
  unsigned carry = 0;
  for (std::size_t i = 0; i < acc.size(); ++i) {
    unsigned s = acc[i] + carry;
    r[i] = static_cast<std::uint8_t>(s % 10);
    carry = s / 10;
  }
  trim(r);
  return r;
}

// Adds `power` zeros at the low end, multiplying by 10^power; zero or a non-positive power returns
// the input unchanged.
Digits shiftDigits(const Digits& a, int power) {
  if (a.empty() || power <= 0) return a;
  Digits r(static_cast<std::size_t>(power), 0);
  r.insert(r.end(), a.begin(), a.end());
  return r;
}

// Schoolbook long division; b must not be zero.
void divideDigits(const Digits& a, const Digits& b, Digits& quotient, Digits& remainder) {
  // Each step brings down a[i] as the new lowest remainder digit and subtracts b until the
  // remainder is below b. Because the remainder was below b before the step, count stays at most
  // 9. The remainder ends as a mod b, empty when the division is exact.
  quotient.assign(a.size(), 0);
  remainder.clear();
  for (std::size_t i = a.size(); i-- > 0;) {
    remainder.insert(remainder.begin(), a[i]);
    trim(remainder);
    std::uint8_t count = 0;
    while (compareDigits(remainder, b) >= 0) {
      remainder = subtractDigits(remainder, b);
      ++count;
    }
    quotient[i] = count;
  }
  trim(quotient);
}

// An exact signed value: digits x 10^exponent.
struct Exact {
  Digits digits;
  long exponent = 0;
  bool negative = false;
};

// Adding reads only `digits` and `negative` from these values and sets the result's exponent
// itself.
Exact exactOf(const DecimalNumber& n, const Digits& digits) {
  Exact e;
  e.digits = digits;
  e.exponent = n.exponent();
  e.negative = n.isNegative();
  return e;
}

// Drops the `count` lowest digits and tells whether the kept part must grow by one unit.
bool dropDigits(Digits& d, std::size_t count, bool negative, bool sticky, RoundingMode mode) {
  // `first` is the highest dropped digit and `rest` tells whether any lower dropped digit, or the
  // caller's `sticky` tail, is nonzero. Positions beyond d count as zero. Down and Up round toward
  // minus and plus infinity, so the magnitude grows only for negative or positive values. Example:
  // dropping one digit of 725 gives 72 with Bankers (exact half, 2 is even) and 73 with Plain.
  if (count == 0) return false;
  int first = count - 1 < d.size() ? d[count - 1] : 0;
  bool rest = sticky;
  for (std::size_t i = 0; i + 1 < count && i < d.size() && !rest; ++i) rest = d[i] != 0;
  if (count >= d.size()) d.clear();
  else d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(count));
  bool any = first != 0 || rest;
  switch (mode) {
    case RoundingMode::Plain: return first >= 5;
    case RoundingMode::Bankers:
      if (first != 5) return first > 5;
      if (rest) return true;
      return !d.empty() && (d[0] % 2) == 1;
    case RoundingMode::Down: return negative && any;
    case RoundingMode::Up: return !negative && any;
  }
  return false;
}

// Rounds an exact value to 38 digits (and to at least `minExponent`), then checks the range.
std::optional<DecimalNumber::Parts> finish(Exact e, bool sticky, RoundingMode mode,
                                           long minExponent = DecimalNumber::kMinExponent) {
  trim(e.digits);
  // The number of digits to drop is the larger of the excess over 38 digits and the distance up to
  // minExponent. Example: 40 digits at exponent -5 with minExponent -2 gives max(2, 3) = 3.
  long drop = std::max<long>({0, static_cast<long>(e.digits.size()) - DecimalNumber::kMaxDigits, minExponent - e.exponent});
  if (drop > 0) {
    bool up = dropDigits(e.digits, static_cast<std::size_t>(drop), e.negative, sticky, mode);
    e.exponent += drop;
    if (up) e.digits = addDigits(e.digits, Digits{1});
    // Rounding up 38 nines gives a 1 followed by 38 zeros; dropping the lowest zero and raising
    // the exponent keeps the value unchanged.
    if (static_cast<long>(e.digits.size()) > DecimalNumber::kMaxDigits) {  // 99..9 carried into a new digit
      e.digits.erase(e.digits.begin());
      ++e.exponent;
    }
  }
  DecimalNumber::Parts p;
  if (e.digits.empty()) return p;  // zero
  // Trailing zeros move into the exponent, so 1200 x 10^0 is stored as 12 x 10^2; zero always
  // comes back unsigned.
  std::size_t zeros = 0;
  while (zeros < e.digits.size() && e.digits[zeros] == 0) ++zeros;
  e.digits.erase(e.digits.begin(), e.digits.begin() + static_cast<std::ptrdiff_t>(zeros));
  e.exponent += static_cast<long>(zeros);
  // A large exponent may still fit by giving the mantissa trailing zeros.
  while (e.exponent > DecimalNumber::kMaxExponent && static_cast<long>(e.digits.size()) < DecimalNumber::kMaxDigits) {
    e.digits.insert(e.digits.begin(), 0);
    --e.exponent;
  }
  if (e.exponent > DecimalNumber::kMaxExponent) return std::nullopt;
  p.mantissa = toU128(e.digits);
  p.exponent = static_cast<int>(e.exponent);
  p.negative = e.negative;
  return p;
}

// Arithmetic results that leave the range become NaN rather than nullptr.
DecimalNumberRef make(const std::optional<DecimalNumber::Parts>& parts) {
  return parts ? std::make_shared<DecimalNumber>(*parts) : DecimalNumber::notANumber();
}

bool isDecimalBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The text reader of the factories; `exact` refuses a value that rounding would change, and the
// value is rounded once, in `mode`, to 38 digits and to no digit below 10^minExponent.
DecimalNumberRef readDecimal(std::string_view t, bool exact, long minExponent = DecimalNumber::kMinExponent,
                             RoundingMode mode = RoundingMode::Plain) {
  std::size_t i = 0, n = t.size();
  while (i < n && isDecimalBlank(t[i])) ++i;
  while (n > i && isDecimalBlank(t[n - 1])) --n;
  Exact e;
  if (i < n && (t[i] == '+' || t[i] == '-')) e.negative = t[i++] == '-';
  // Leading zeros are skipped, so "000.5" yields {5}, while fractionDigits counts every digit
  // after the point. Example: "12.340e2" gives digits 12340, fractionDigits 3 and exponent 2,
  // which is 12340 x 10^-1 = 1234.
  std::vector<std::uint8_t> high;  // most significant first
  bool sawDigit = false, sawPoint = false;
  long fractionDigits = 0;
  for (; i < n; ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      sawDigit = true;
      if (!high.empty() || c != '0') high.push_back(static_cast<std::uint8_t>(c - '0'));
      if (sawPoint) ++fractionDigits;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
    } else {
      break;
    }
  }
  // Text without any digit ("", ".", "-", "e5") is rejected; a second '.' ends the number and then
  // fails the full-length check.
  if (!sawDigit) return nullptr;
  long exponent = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negativeExponent = t[i++] == '-';
    if (i >= n || t[i] < '0' || t[i] > '9') return nullptr;
    // The exponent's magnitude is capped at 1000000 so the long cannot overflow. Such a value then
    // rounds to zero when negative, or is rejected by `finish` when positive.
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) exponent = std::min<long>(exponent * 10 + (t[i] - '0'), 1000000);
    if (negativeExponent) exponent = -exponent;
  }
  if (i != n) return nullptr;
  e.digits.assign(high.rbegin(), high.rend());
  e.exponent = exponent - fractionDigits;
  // Example: "1.50" loses its trailing zero and is accepted as 15 x 10^-1. A value with 39
  // significant digits, or one needing digits below 10^kMinExponent, is refused.
  if (exact) {
    // Low zeros cost no digit; any other digit the number could not keep would be rounded away.
    std::size_t zeros = 0;
    while (zeros < e.digits.size() && e.digits[zeros] == 0) ++zeros;
    e.digits.erase(e.digits.begin(), e.digits.begin() + static_cast<std::ptrdiff_t>(zeros));
    e.exponent += static_cast<long>(zeros);
    if (!e.digits.empty() &&
        (e.digits.size() > static_cast<std::size_t>(DecimalNumber::kMaxDigits) || e.exponent < DecimalNumber::kMinExponent))
      return nullptr;
  }
  // `sticky` is false because every digit of the text is present in e.digits.
  auto parts = finish(std::move(e), false, mode, minExponent);
  return parts ? std::make_shared<DecimalNumber>(*parts) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

DecimalNumberRef DecimalNumber::decimalNumberWithString(std::string_view text) { return readDecimal(text, false); }

DecimalNumberRef DecimalNumber::decimalNumberWithStringExactly(std::string_view text) { return readDecimal(text, true); }

// A scale of n rounds to n decimal places: "2.345" with scale 2 and Plain gives 2.35. A negative
// scale rounds to tens, hundreds and so on, and minExponent is never set below kMinExponent.
DecimalNumberRef DecimalNumber::decimalNumberWithString(std::string_view text, int scale, RoundingMode mode) {
  return readDecimal(text, false, std::max<long>(-static_cast<long>(scale), kMinExponent), mode);
}

// A 64-bit mantissa has at most 20 digits, so rounding happens here only when the exponent lies
// below kMinExponent.
DecimalNumberRef DecimalNumber::decimalNumberWithMantissa(std::uint64_t mantissa, int exponent, bool isNegative) {
  Exact e;
  e.digits = fromU128(mantissa);
  e.exponent = exponent;
  e.negative = isNegative;
  auto parts = finish(std::move(e), false, RoundingMode::Plain);
  return parts ? std::make_shared<DecimalNumber>(*parts) : nullptr;
}

DecimalNumberRef DecimalNumber::decimalNumberWithNumber(const Number& number) {
  switch (number.kind()) {
    case Number::Kind::Bool:
    case Number::Kind::Int: {
      std::int64_t v = number.longLongValue();
      // The magnitude is negated in unsigned arithmetic, so INT64_MIN converts without signed
      // overflow.
      std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      return decimalNumberWithMantissa(magnitude, 0, v < 0);
    }
    case Number::Kind::UInt: return decimalNumberWithMantissa(number.unsignedLongLongValue(), 0, false);
    case Number::Kind::Float:
    case Number::Kind::Double:
      // Infinities and NaN give nullptr; finite values are read back from the Number's text form,
      // so the result has exactly the digits that text shows.
      if (!std::isfinite(number.doubleValue())) return nullptr;
      return decimalNumberWithString(number.stringValue());
  }
  return nullptr;
}

DecimalNumberRef DecimalNumber::zero() { return std::make_shared<DecimalNumber>(); }

DecimalNumberRef DecimalNumber::one() { return decimalNumberWithMantissa(1, 0, false); }

DecimalNumberRef DecimalNumber::notANumber() {
  Parts p;
  p.nan = true;
  return std::make_shared<DecimalNumber>(p);
}

// Never uses exponent notation. Example: mantissa 12345 gives "123.45" at exponent -2, "0.0012345"
// at exponent -7 and "1234500" at exponent 2.
std::string DecimalNumber::stringValue() const {
  if (nan_) return "NaN";
  if (mantissa_ == 0) return "0";
  Digits d = fromU128(mantissa_);
  std::string digits;
  for (auto it = d.rbegin(); it != d.rend(); ++it) digits.push_back(static_cast<char>('0' + *it));
  std::string out = negative_ ? "-" : "";
  if (exponent_ >= 0) return out + digits + std::string(static_cast<std::size_t>(exponent_), '0');
  long point = static_cast<long>(digits.size()) + exponent_;
  if (point > 0) return out + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
}

// Builds "<digits>e<exponent>" and lets from_chars round it to the nearest double. A zero mantissa
// is written as "0", and when from_chars reports out of range, v keeps its initial 0.
double DecimalNumber::doubleValue() const {
  if (nan_) return std::numeric_limits<double>::quiet_NaN();
  Digits d = fromU128(mantissa_);
  std::string text = negative_ ? "-" : "";
  for (auto it = d.rbegin(); it != d.rend(); ++it) text.push_back(static_cast<char>('0' + *it));
  if (text.empty() || text == "-") text += "0";
  text += "e" + std::to_string(exponent_);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Fractions are truncated toward zero, and values beyond int64 saturate. The limit is one larger
// for negative values so that INT64_MIN is reachable. Multiplying stops once m passes the limit,
// which keeps the u128 from overflowing.
std::int64_t DecimalNumber::longLongValue() const {
  if (nan_ || mantissa_ == 0) return 0;
  u128 m = mantissa_;
  const u128 limit = negative_ ? static_cast<u128>(std::numeric_limits<std::int64_t>::max()) + 1
                               : static_cast<u128>(std::numeric_limits<std::int64_t>::max());
  if (exponent_ < 0) {
    for (int i = 0; i < -exponent_ && m; ++i) m /= 10;
  } else {
    for (int i = 0; i < exponent_ && m <= limit; ++i) m *= 10;
  }
  if (m > limit) m = limit;
  if (!negative_) return static_cast<std::int64_t>(m);
  return m == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(m);
}

// Whole values with a non-negative exponent that fit in int64 become integer Numbers; NaN,
// fractions and larger values go through doubleValue.
Number DecimalNumber::numberValue() const {
  if (!nan_ && exponent_ >= 0) {
    u128 m = mantissa_;
    for (int i = 0; i < exponent_ && m <= static_cast<u128>(std::numeric_limits<std::int64_t>::max()); ++i) m *= 10;
    if (m <= static_cast<u128>(std::numeric_limits<std::int64_t>::max()))
      return Number::fromInt(negative_ ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m));
  }
  return Number::fromDouble(doubleValue());
}

DecimalNumberRef DecimalNumber::decimalNumberByAdding(const DecimalNumber& other, RoundingMode mode) const {
  if (nan_ || other.nan_) return notANumber();
  long common = std::min(exponent_, other.exponent_);
  Exact a = exactOf(*this, shiftDigits(fromU128(mantissa_), exponent_ - static_cast<int>(common)));
  Exact b = exactOf(other, shiftDigits(fromU128(other.mantissa_), other.exponent_ - static_cast<int>(common)));
  Exact r;
  r.exponent = common;
  if (a.negative == b.negative) {
    r.digits = addDigits(a.digits, b.digits);
    r.negative = a.negative;
  } else if (compareDigits(a.digits, b.digits) >= 0) {
    r.digits = subtractDigits(a.digits, b.digits);
    r.negative = a.negative;
  } else {
    r.digits = subtractDigits(b.digits, a.digits);
    r.negative = b.negative;
  }
  return make(finish(std::move(r), false, mode));
}

DecimalNumberRef DecimalNumber::decimalNumberBySubtracting(const DecimalNumber& other, RoundingMode mode) const {
  // A NaN receiver is caught by decimalNumberByAdding; only the operand needs checking before its
  // sign is flipped.
  if (other.nan_) return notANumber();
  Parts negated{other.mantissa_, other.exponent_, !other.negative_, false};
  return decimalNumberByAdding(DecimalNumber(negated), mode);
}

DecimalNumberRef DecimalNumber::decimalNumberByMultiplyingBy(const DecimalNumber& other, RoundingMode mode) const {
  if (nan_ || other.nan_) return notANumber();
  Exact r;
  r.digits = multiplyDigits(fromU128(mantissa_), fromU128(other.mantissa_));
  r.exponent = static_cast<long>(exponent_) + other.exponent_;
  r.negative = isNegative() != other.isNegative();
  return make(finish(std::move(r), false, mode));
}

// Scaling a by 10^scale yields a quotient of at least 39 digits, one more than is kept, and a
// nonzero remainder is passed as sticky. Example: 1 / 3 uses scale 39, giving 39 threes times
// 10^-39, which rounds to 38 threes.
DecimalNumberRef DecimalNumber::decimalNumberByDividingBy(const DecimalNumber& other, RoundingMode mode) const {
  if (nan_ || other.nan_ || other.isZero()) return notANumber();
  if (isZero()) return zero();
  Digits a = fromU128(mantissa_), b = fromU128(other.mantissa_);
  // Enough digits for 38 exact ones plus a rounding digit; the remainder says whether more follow.
  long scale = std::max<long>(0, kMaxDigits + 1 + static_cast<long>(b.size()) - static_cast<long>(a.size()));
  Digits quotient, remainder;
  divideDigits(shiftDigits(a, static_cast<int>(scale)), b, quotient, remainder);
  Exact r;
  r.digits = std::move(quotient);
  r.exponent = static_cast<long>(exponent_) - other.exponent_ - scale;
  r.negative = isNegative() != other.isNegative();
  return make(finish(std::move(r), !remainder.empty(), mode));
}

// Only the exponent changes, so rounding occurs only below kMinExponent; beyond kMaxExponent the
// result is NaN.
DecimalNumberRef DecimalNumber::decimalNumberByMultiplyingByPowerOf10(int power) const {
  if (nan_) return notANumber();
  Exact r = exactOf(*this, fromU128(mantissa_));
  r.exponent += power;
  return make(finish(std::move(r), false, RoundingMode::Plain));
}

DecimalNumberRef DecimalNumber::decimalNumberByRoundingToScale(int scale, RoundingMode mode) const {
  if (nan_) return notANumber();
  Exact r = exactOf(*this, fromU128(mantissa_));
  // Rounding to `scale` decimal places means keeping no digit below 10^-scale. Example: 1.25 with
  // scale 1 and Bankers gives 1.2.
  return make(finish(std::move(r), false, mode, std::max<long>(kMinExponent, -static_cast<long>(scale))));
}

int DecimalNumber::compare(const DecimalNumber& other) const {
  // NaN orders below every number and equal to another NaN. Zeros are handled before alignment, so
  // the nonzero side's sign decides. Other magnitudes are aligned as in adding and the result is
  // flipped for negative values.
  if (nan_ || other.nan_) return nan_ == other.nan_ ? 0 : (nan_ ? -1 : 1);
  bool na = isNegative(), nb = other.isNegative();
  if (na != nb) return na ? -1 : 1;
  if (isZero() || other.isZero()) return isZero() == other.isZero() ? 0 : (isZero() ? (nb ? 1 : -1) : (na ? -1 : 1));
  int common = std::min(exponent_, other.exponent_);
  int magnitude = compareDigits(shiftDigits(fromU128(mantissa_), exponent_ - common),
                                shiftDigits(fromU128(other.mantissa_), other.exponent_ - common));
  return na ? -magnitude : magnitude;
}

// Only another DecimalNumber can be equal, and equality means compare returns 0, so differing
// representations of one value match.
bool DecimalNumber::isEqual(const objc::Object& other) const {
  auto o = dynamic_cast<const DecimalNumber*>(&other);
  return o && compare(*o) == 0;
}

// Hashes the text form, so every NaN shares a single hash.
std::size_t DecimalNumber::hash() const { return std::hash<std::string>()(stringValue()); }

}  // namespace ns

// Members of this type encode as @"NSDecimalNumber", and the class answers NSNumber kind tests.
OBJC_REGISTER_NAMED(ns::DecimalNumber, "NSDecimalNumber", "NSNumber") {}
