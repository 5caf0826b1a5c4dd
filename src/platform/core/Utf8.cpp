#include "platform/core/Utf8.h"

namespace ns::utf8 {

std::size_t startBefore(std::string_view text, std::size_t end) {
  // Every byte outside 80-BF starts a step, and a character is at most four bytes: the nearest
  // such byte within four bytes back either begins the character that ends here, or everything
  // after it is a run of stray continuation bytes, each a step of its own.
  const std::size_t floor = end >= 4 ? end - 4 : 0;
  for (std::size_t at = end; at-- > floor;) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    Step step = decodeAt(text, at);
    return step.valid && at + step.length == end ? at : end - 1;
  }
  return end - 1;
}

std::string_view prefixWithin(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end + decodeAt(text, end).length;
    if (next > maxBytes) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace ns::utf8
