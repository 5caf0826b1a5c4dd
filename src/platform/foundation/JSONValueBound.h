// How many values a JSON text can make at most, counted without parsing it. Parsed values take
// far more room than their text (an array of a million zeros is 2 MB of text), so a reader of a
// file refuses one whose bound exceeds what the file could sensibly hold before parsing it.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/Value.h"
#include "platform/foundation/JSONSerialization.h"

namespace ns {

// The most JSON values (keys included) a text from outside may make: one reply (a login, an order)
// or a field read from one; a list of entries (sub-accounts, news, servers).
inline constexpr std::size_t kRecordAnswerJSONValues = 65536;
inline constexpr std::size_t kListAnswerJSONValues = 262144;

// An upper bound on the values and keys of the text: every one but the first follows a comma, a
// colon or an opening bracket outside a string. Malformed text gets a bound too (the parser then
// refuses it).
std::size_t jsonValueBound(std::string_view text);

// The JSON value of a text from outside read within a reply's budget: nil when the text could make
// more than kRecordAnswerJSONValues values (it is then never parsed) or does not parse.
Value boundedJSONObject(std::string_view text, NSJSONReadingOptions options = 0);

}  // namespace ns
