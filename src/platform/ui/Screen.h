// ui::Screen is the emulated phone's display: its bounds in points and scale come from the
// installed device profile, so a test that installs another profile gets another screen.
#pragma once

#include <memory>

#include "platform/core/Object.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Class.h"

namespace ui {

class Screen;
using ScreenRef = std::shared_ptr<Screen>;

class Screen : public objc::Object {
 public:
  OBJC_CLASS(Screen)
  static ScreenRef mainScreen();

  // (0, 0, width, height) in points, from the device profile.
  cg::Rect bounds() const;
  cg::Rect nativeBounds() const;  // pixels
  double scale() const;
  double nativeScale() const { return scale(); }
  // Screens of 812 or 896 points on the long side have the sensor housing at the top edge and
  // the home indicator at the bottom.
  bool isNotched() const;
  // The edges the system keeps for itself (status bar, housing, home indicator) in the current
  // orientation: none on other screens.
  EdgeInsets safeAreaInsets() const;
  cg::Rect applicationFrame() const { return bounds(); }
  // What a person would see on the display: every visible window, back to front by level and
  // order of showing, drawn at the screen's scale over black. Pages are not laid out here, so a
  // web view shows its own background. Main thread only; null when no application runs or the
  // screen is larger than the device profile allows a screen to be drawn.
  ImageRef snapshotImage() const;
  double brightness() const { return brightness_; }
  void setBrightness(double b) { brightness_ = b; }

 private:
  double brightness_ = 0.5;
};

}  // namespace ui
