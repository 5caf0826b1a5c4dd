// The accelerator's public facade: class operations that show or hide the floating control and
// the speed panel and set the control's theme, its frame and the largest speed factor. The
// user-center SDK calls acc_showTouch once its server enables the accelerator.
#pragma once

#include <cstdint>

#include "platform/core/Object.h"
#include "platform/graphics/Geometry.h"

namespace accelerator {

class acc : public objc::Object {
 public:
  static void acc_setFrame(const cg::Rect& frame, double corner);
  // Themes above 3 are ignored.
  static void acc_setTheme(std::uint64_t theme);
  static void acc_showTouch();
  static void acc_hiddenTouch();
  // Main thread only.
  static void acc_showOperation();
  static void acc_hiddenOperation();
  // Values below 1 are ignored; a current rate above the new largest factor is kept.
  static void acc_setMaxRate(std::int64_t maxRate);

  std::string className() const override { return "acc"; }
};

}  // namespace accelerator
