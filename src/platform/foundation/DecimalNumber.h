// ns::DecimalNumber is an exact decimal number for amounts that binary floating point cannot hold
// ("0.1" stays one tenth): up to 38 significant digits times a power of ten from -128 to 127,
// with the platform decimal class's arithmetic, rounding and text. Where the platform raises
// (overflow, division by zero, a NaN operand) these operations answer notANumber instead, so
// bad outside input never aborts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ns {

class DecimalNumber;
// Immutable by interface: every operation is const and answers a new number.
using DecimalNumberRef = std::shared_ptr<DecimalNumber>;

enum class RoundingMode {
  Plain,    // half away from zero
  Down,     // towards negative infinity
  Up,       // towards positive infinity
  Bankers,  // half to even
};

class DecimalNumber : public objc::Object {
 public:
  static constexpr int kMaxDigits = 38;
  static constexpr int kMinExponent = -128;
  static constexpr int kMaxExponent = 127;

  // Zero; public so the runtime can make one by class name.
  DecimalNumber() = default;

  // Text in the C locale: blanks, an optional sign, digits with an optional "." fraction and an
  // optional exponent ("1.5e-3"), blanks. nullptr when the text is anything else or the value is
  // out of range. Digits beyond 38 are rounded (plain).
  static DecimalNumberRef decimalNumberWithString(std::string_view text);
  // The same text, read only when its value is held as written: nullptr too for more than 38
  // significant digits (low zeros aside) or a digit below 10^-128, which the reader above rounds.
  static DecimalNumberRef decimalNumberWithStringExactly(std::string_view text);
  // The same text's exact value, every digit of it, rounded once to at most `scale` digits after
  // the point: 0.01499...9 with 43 digits is 0.01 to the cent, where rounding it to 38 digits
  // first would make it 0.015 and then 0.02. nullptr as decimalNumberWithString.
  static DecimalNumberRef decimalNumberWithString(std::string_view text, int scale, RoundingMode mode);
  // mantissa x 10^exponent, negated when isNegative; nullptr when out of range.
  static DecimalNumberRef decimalNumberWithMantissa(std::uint64_t mantissa, int exponent, bool isNegative);
  // The exact value of an integer number; a floating-point number through its shortest text,
  // so 0.1 gives one tenth. nullptr for NaN and infinities.
  static DecimalNumberRef decimalNumberWithNumber(const Number& number);
  static DecimalNumberRef zero();
  static DecimalNumberRef one();
  static DecimalNumberRef notANumber();

  bool isNaN() const { return nan_; }
  bool isNegative() const { return negative_ && !isZero(); }
  bool isZero() const { return !nan_ && mantissa_ == 0; }
  int exponent() const { return exponent_; }

  // "12.5", "-0.001", "100", "0"; "NaN" for notANumber. No exponent form, no trailing zeros.
  std::string stringValue() const;
  double doubleValue() const;
  // Truncated towards zero; saturates at the 64-bit range; 0 for NaN.
  std::int64_t longLongValue() const;
  // The nearest ns::Number: an integer when the value is integral and fits, else a double.
  Number numberValue() const;

  DecimalNumberRef decimalNumberByAdding(const DecimalNumber& other, RoundingMode mode = RoundingMode::Plain) const;
  DecimalNumberRef decimalNumberBySubtracting(const DecimalNumber& other, RoundingMode mode = RoundingMode::Plain) const;
  DecimalNumberRef decimalNumberByMultiplyingBy(const DecimalNumber& other, RoundingMode mode = RoundingMode::Plain) const;
  // 38 significant digits of the quotient.
  DecimalNumberRef decimalNumberByDividingBy(const DecimalNumber& other, RoundingMode mode = RoundingMode::Plain) const;
  DecimalNumberRef decimalNumberByMultiplyingByPowerOf10(int power) const;
  // At most `scale` digits after the point (a negative scale rounds to tens, hundreds...).
  DecimalNumberRef decimalNumberByRoundingToScale(int scale, RoundingMode mode) const;

  // -1, 0 or 1. NaN compares below every number and equal to itself.
  int compare(const DecimalNumber& other) const;

  std::string className() const override { return "NSDecimalNumber"; }
  std::string description() const override { return stringValue(); }
  bool isEqual(const objc::Object& other) const override;
  std::size_t hash() const override;

  // Internal construction from normalised parts; use the factories above.
  struct Parts;
  explicit DecimalNumber(const Parts& parts);

 private:
  unsigned __int128 mantissa_ = 0;  // below 10^38, no trailing zeros unless zero
  int exponent_ = 0;
  bool negative_ = false;
  bool nan_ = false;
};

}  // namespace ns
