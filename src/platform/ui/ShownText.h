// A text that came from a server is shown in a toast, an alert or a label only as far as a person
// can read it there: a few hundred characters. It is cut where it is received, before anything
// measures, lays out or draws it, so an answer of megabytes costs no more than a short one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// The most characters of a server's text a toast, alert or label shows, the ellipsis included.
inline constexpr std::size_t kShownServerTextCharacters = 300;

// The text as it is shown: whole when it has at most kShownServerTextCharacters characters,
// otherwise its first characters and "…" (a byte that is not part of a character counts as one).
std::string shownServerText(std::string_view text);
std::string shownServerText(const std::string& text);
std::optional<std::string> shownServerText(const std::optional<std::string>& text);

}  // namespace ui
