// The platform string class's number readers, shared by every subsystem that turns text into
// numbers: leading blanks, an optional sign, digits; 0 when there are none.
#pragma once

#include <cstdint>
#include <string_view>

namespace ns {

int intValue(std::string_view text);              // saturates at the int range
std::int64_t integerValue(std::string_view text);  // saturates at the 64-bit range
long long longLongValue(std::string_view text);
double doubleValue(std::string_view text);  // "1e3", "-.5", "3.": C locale
float floatValue(std::string_view text);
// YES on "Y", "y", "T", "t" or a digit 1-9 after blanks, a sign and leading zeros.
bool boolValue(std::string_view text);

}  // namespace ns
