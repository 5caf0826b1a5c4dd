// The process-wide key-window rule: the key window is the topmost visible window that covers
// the whole screen and is not a keyboard or text-effects window. So the accelerator's small
// floating window, though topmost, is never the key window, while a full-screen window (the
// game's, or the speed panel's while it is open) is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace accelerator {

// What the rule needs to know of one window of the application's list.
struct KeyWindowCandidate {
  std::string className;  // the window's own class name (subclasses are not looked through)
  bool hidden = false;
  double level = 0;       // carried for the log; the list's order is what counts
  cg::Rect bounds;
};

// The index in `backToFront` (the application's list, topmost last) of the window the rule
// answers, or nothing when no window qualifies and the platform's own answer stands.
// Keyboard ("UIRemoteKeyboardWindow") and text-effects ("UITextEffectsWindow") windows and
// hidden windows are passed over; bounds must equal the screen's exactly.
std::optional<std::size_t> topmostFullScreenKeyWindowIndex(const std::vector<KeyWindowCandidate>& backToFront,
                                                           const cg::Rect& screenBounds);

}  // namespace accelerator
