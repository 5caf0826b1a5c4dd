// The one way a status or result code from outside (a server's "errno", "z" or "code", a wallet's
// result status) is read: wholly, or not at all, so that no text a server sends can pass for a
// success value by its leading digits.
//
// A code is a JSON integer (a number written without fraction or exponent), or a text that is
// wholly a decimal integer: an optional "-", then "0" or digits without a leading zero, with
// blanks (space, tab, line breaks) around it allowed, within the 64-bit range. Anything else is no
// code: "E1001", "", "0x1f", "1abc", "1.5", "1e5", "+1", "00", "-0", JSON 1.9, 1.0 or -0 (which the
// JSON reader keeps as a negative zero), true, null.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/Value.h"

namespace ns {

// The code a text wholly is, or nothing.
std::optional<std::int64_t> resultCodeOfText(std::string_view text);
// The code a value (text or number) wholly is, or nothing (absent, null, other kinds included).
std::optional<std::int64_t> resultCode(const Value& value);
// Whether the value is a code equal to `expected`.
inline bool isResultCode(const Value& value, std::int64_t expected) { return resultCode(value) == expected; }

}  // namespace ns
