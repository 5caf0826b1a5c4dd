// The emulated touch screen: a finger going down at a point of the screen is hit-tested against
// the shown windows (front to back), becomes a touch on the view under it, and moves and lifts
// through the application's event delivery, exactly the path a person's touch takes. Taps that
// follow one another closely count up the tap count.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"

namespace ui {

class TouchSynthesizer {
 public:
  // A finger down at a screen point; nullptr when no shown window takes the touch there.
  static TouchRef begin(cg::Point screenPoint);
  static void move(const TouchRef& touch, cg::Point screenPoint);
  static void end(const TouchRef& touch);
  static void cancel(const TouchRef& touch);

  // Where a point of a view is on the screen.
  static cg::Point screenPoint(const ViewRef& view, cg::Point localPoint);
  // The window (front to back) and view a touch at the screen point would reach.
  static std::pair<WindowRef, ViewRef> hitTest(cg::Point screenPoint);
};

}  // namespace ui
