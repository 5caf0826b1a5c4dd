// What the facade drives of the floating speed control: the control's class operations (frame,
// show, hide) and the shared control's theme and panel. The floating control installs itself
// here when it is built; until one is installed the facade's operations have nothing to act on.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/Geometry.h"

namespace accelerator {

class FloatingControl {
 public:
  virtual ~FloatingControl() = default;
  // Frame and corner radius of the shared control (no edge snap follows).
  virtual void setFrame(const cg::Rect& frame, double corner) = 0;
  // Any value is stored; the facade filters.
  virtual void setTheme(std::uint64_t theme) = 0;
  // Create the shared control if needed and show or hide it (on the main queue).
  virtual void showAssistiveTouch() = 0;
  virtual void hideAssistiveTouch() = 0;
  // Open or close the speed panel; main thread only.
  virtual void showCenterVc() = 0;
  virtual void hideCenterVc() = 0;
};

// The installed control, or nullptr.
std::shared_ptr<FloatingControl> floatingControl();
void setFloatingControl(std::shared_ptr<FloatingControl> control);

}  // namespace accelerator
