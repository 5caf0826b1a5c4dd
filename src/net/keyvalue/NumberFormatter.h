// The platform's default number formatter as far as the model mapping uses it: it reads decimal
// text into a number. One instance is made at load and shared by every conversion; it holds no
// mutable state, so sharing it across threads is safe.
#pragma once

#include <string_view>

#include "platform/core/Value.h"

class NumberFormatter {
 public:
  // Blanks, an optional sign, digits with an optional "." fraction and an optional exponent,
  // blanks ("7", "-1.25", "1e3"). Integers that fit come back as integers (signed, or unsigned
  // beyond the signed range), everything else as a double. nil for anything else ("x7", "7x",
  // "", "1,000", text beyond the double range).
  ns::Value numberFromString(std::string_view text) const;
};
