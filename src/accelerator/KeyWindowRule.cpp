/*
 * Picks the topmost window that is visible, exactly covers the screen and is neither a keyboard
 * nor a text-effects window.
 */
#include "accelerator/KeyWindowRule.h"

namespace accelerator {

std::optional<std::size_t> topmostFullScreenKeyWindowIndex(const std::vector<KeyWindowCandidate>& backToFront,
                                                           const cg::Rect& screenBounds) {
  // `i-- > 0` tests before decrementing, so index 0 is visited and an empty list returns nothing.
  for (std::size_t i = backToFront.size(); i-- > 0;) {
    const KeyWindowCandidate& window = backToFront[i];
    if (window.className == "UIRemoteKeyboardWindow" || window.className == "UITextEffectsWindow") continue;
    if (window.hidden) continue;
    if (window.bounds == screenBounds) return i;
  }
  return std::nullopt;
}

}  // namespace accelerator
