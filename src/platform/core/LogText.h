// What one log entry may carry: every control character (C0, DEL, C1) and the Unicode line and
// paragraph separators are written as escapes, so an entry stays one line whichever way its
// reader splits lines and a terminal shows it as it is; and an entry has a stated length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

// The longest entry text, escapes included; beyond it the entry is cut and kLogCutMarker ends it.
inline constexpr std::size_t kLogEntryBytes = 16u << 10;
inline constexpr std::string_view kLogCutMarker = " [cut]";

// "\n", "\r" and "\t" as such; other C0 bytes, DEL and bytes that are not UTF-8 as "\xHH";
// C1 characters and U+2028, U+2029 as "\uHHHH". Cut at maxBytes (whole escapes and characters).
std::string logEntryText(std::string_view message, std::size_t maxBytes = kLogEntryBytes);

}  // namespace ns
