// A number read as a text field (an id above all: an order number, a user id, a coupon): the
// digits its sender wrote, never another number's. A reader of text that keeps a number's written
// text (the JSON reader) keeps it wherever the number's own text below would not be that text.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace ns {

// The text that is exactly this number, when one can be told from the number alone: an integer's
// digits (a boolean's 1 or 0); a double's digits when it is whole and below 2^53 in size, or its
// shortest text when that has at most 15 significant digits and it is below 2^53 (every decimal
// of 15 digits or fewer comes back from its double unchanged): "0.0001" from a millionth on,
// "1e-07" below. Nothing for any other double
// (9007199254740992.0 stands for 9007199254740993 as well; 0.30000000000000004, 1e22, NaN):
// a text field that has only such a double has no text. Writes into [first, last), which holds
// at least 32 bytes, and returns the text's end, or nullptr for none.
char* exactNumberChars(const Number& number, char* first, char* last);
std::optional<std::string> exactNumberText(const Number& number);

// A value's number as a text field reads it: the text it was written as, when its reader kept
// one, otherwise exactNumberText. Nothing for a value that is no number.
std::optional<std::string> numberText(const Value& value);

}  // namespace ns
