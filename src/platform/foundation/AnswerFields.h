// The readers of a server's answer, one for each kind of field: a code, a flag, a count, a text,
// a number and an amount of money. A screen that reads a field names its kind, and the kind's rule comes
// with it: every field is read wholly or not at all, so no text a server sends passes for a
// value by its leading digits ("1abc" is no success code, "3abc" no pay way, "2x" no minor).
// Values from the game page and stored files keep their own readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/ResultCode.h"
#include "platform/core/Value.h"
#include "platform/foundation/Money.h"

namespace ns {

// A code or status ("errno", "z", "code", "a", a real-name status, a pay way): a JSON integer or
// a text that is wholly a decimal integer (ns::resultCode); nothing for anything else.
inline std::optional<std::int64_t> answerCode(const Value& value) { return resultCode(value); }
inline bool isAnswerCode(const Value& value, std::int64_t expected) { return resultCode(value) == expected; }

// A yes/no field: JSON true or false, or a code that is 0 or 1. Nothing for anything else ("2",
// "1abc", "yes"), which the caller takes as its default.
std::optional<bool> answerFlag(const Value& value);

// A count, a page number or an id: a code that is not negative.
std::optional<std::uint64_t> answerCount(const Value& value);

// A text field (an id above all: an order number, a user id, a token, a coupon): a JSON text as
// it is, a JSON number as the text it was written as (20240601123456789012 stays those digits,
// 1.10 stays "1.10", 1e2 "1e2"), never as its double's text; a number with no written text (a
// page script's, a stored file's) only when it is exactly that number (ns::numberText), so a
// double that other numbers share is no text; a boolean as 1 or 0. Nothing for such a double,
// null, containers and absent fields. Every text field from outside is read through this one
// reader.
std::optional<std::string> answerText(const Value& value);

// A number that is no amount (a time in milliseconds, a factor): a JSON number that is no boolean,
// or a text that is wholly one decimal number (blanks around it, an optional sign, digits with an
// optional "." fraction and exponent). A number beyond the double range is infinite. Nothing for
// anything else ("3600000abc", "0x1p40", "nan", "inf", "", true).
std::optional<double> answerNumber(const Value& value);

// An amount of money (a balance, a price): a text that is wholly one decimal number or a JSON
// number, read exactly to the cent as ns::Money reads it (a JSON number as it was written, so
// 0.12500000000000001 is 0.13 as its text is, not 0.12 as its double 0.125 would be), and never
// written below zero. Nothing otherwise ("6abc", "6,000", "-1", "-0.001", JSON -0, "", true).
std::optional<Money> answerAmount(const Value& value);

}  // namespace ns
