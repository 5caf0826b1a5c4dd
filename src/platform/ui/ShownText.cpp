#include "platform/ui/ShownText.h"

#include "platform/core/Utf8.h"

namespace ui {

std::string shownServerText(std::string_view text) {
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  // A character takes at least one byte: a short text needs no walk.
  if (text.size() <= kShownServerTextCharacters) return std::string(text);
  std::size_t cut = 0;  // after the last character kept when the text is cut
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size(); ++count) {
    if (count == kShownServerTextCharacters) return std::string(text.substr(0, cut)) + std::string(kEllipsis);
    at += ns::utf8::decodeAt(text, at).length;
    if (count + 2 == kShownServerTextCharacters) cut = at;
  }
  return std::string(text);
}

std::string shownServerText(const std::string& text) { return shownServerText(std::string_view(text)); }

std::optional<std::string> shownServerText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return shownServerText(std::string_view(*text));
}

}  // namespace ui
