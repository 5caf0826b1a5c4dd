// How the game-service SDK reads the loosely typed values of the game page's parameters and of
// its own stored records into typed fields: the leading number of a text or a number object's
// value, 0 when there is none; texts taken as they are; and the texts it writes numbers back as.
// A server's answer is read through the answer-field readers (platform/foundation/AnswerFields.h)
// instead, which never take a leading number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Value.h"

// The leading decimal integer of a text, or a number's value; 0 otherwise. An unsigned field
// that stores it keeps its bits (-5 becomes 2^64 - 5).
std::int64_t SIntegerValue(const ns::Value& value);
// Of a pay request's count or rate: a text that is wholly a decimal integer (blanks around it, an
// optional sign, digits; saturating at the 64-bit range) or an integral number's value. Nothing
// for anything else, so "6,000", "6abc", "1.5", "1e3" and true are no count rather than their
// leading number.
std::optional<std::int64_t> SWholeIntegerValue(const ns::Value& value);
// The same as SIntegerValue, limited to the 32-bit range.
std::int32_t SIntValue(const ns::Value& value);
// The leading decimal number of a text ("1e3" is 1000), or a number's value; 0 otherwise.
float SFloatValue(const ns::Value& value);
// A text as it is; a number as the text it was written as (or, with none kept, only when it is
// exactly that number); anything else (null, containers) absent: the one reading of a text field
// of an answer or a page's command (ns::answerText).
std::optional<std::string> STextValue(const ns::Value& value);
// A dictionary member that is itself a dictionary, or absent.
std::optional<ns::Dictionary> SDictionaryValue(const ns::Value& value);

// "%lld" of a signed value.
std::string SDecimalText(std::int64_t value);
// An unsigned field written back as the signed value its bits read as.
inline std::string SDecimalText(std::uint64_t value) { return SDecimalText(static_cast<std::int64_t>(value)); }
inline std::string SDecimalText(std::int32_t value) { return SDecimalText(static_cast<std::int64_t>(value)); }
// Seven significant digits, as printf's "%.7g" writes them.
std::string SFloatText(float value);
