// How many values a JSON text can make at most, counted without parsing it. Parsed values take
// far more room than their text (an array of a million zeros is 2 MB of text), so a reader of a
// file refuses one whose bound exceeds what the file could sensibly hold before parsing it.
#pragma once

#include <cstddef>
#include <string_view>

namespace ns {

// An upper bound on the values and keys of the text: every one but the first follows a comma, a
// colon or an opening bracket outside a string. Malformed text gets a bound too (the parser then
// refuses it).
std::size_t jsonValueBound(std::string_view text);

}  // namespace ns
