/*
 * Screen geometry read from the installed device profile on each call, with nothing cached, plus
 * fixed safe-area insets for the notched sizes. One shared Screen object lasts for the whole
 * process.
 */
#include "platform/ui/Screen.h"

#include <algorithm>

#include "platform/system/DeviceProfile.h"

namespace ui {

ScreenRef Screen::mainScreen() {
  // Allocated once and never destroyed, so every caller shares the same object.
  static ScreenRef& screen = *new ScreenRef(std::make_shared<Screen>());
  return screen;
}

cg::Rect Screen::bounds() const {
  auto p = sys::DeviceProfile::current();
  return cg::Rect(0, 0, p->screenWidth, p->screenHeight);
}

bool Screen::isNotched() const {
  auto p = sys::DeviceProfile::current();
  double longSide = std::max(p->screenWidth, p->screenHeight);
  // Exact comparison of the long side in points, e.g. 375×812 counts as notched and 375×667 does
  // not.
  return longSide == 812 || longSide == 896;
}

EdgeInsets Screen::safeAreaInsets() const {
  if (!isNotched()) return EdgeInsets{};
  auto p = sys::DeviceProfile::current();
  // Wider than tall counts as landscape, giving sides of 44 and a bottom of 21; portrait gives a
  // top of 44 and a bottom of 34.
  if (p->screenWidth > p->screenHeight) return EdgeInsets{0, 44, 21, 44};
  return EdgeInsets{44, 0, 34, 0};
}

cg::Rect Screen::nativeBounds() const {
  auto p = sys::DeviceProfile::current();
  return cg::Rect(0, 0, p->screenWidth * p->screenScale, p->screenHeight * p->screenScale);
}

double Screen::scale() const { return sys::DeviceProfile::current()->screenScale; }

OBJC_REGISTER_NAMED(Screen, "UIScreen", "NSObject") {
  // Only scale and bounds reach the runtime, both read-only, with bounds as rect text.
  cls.property("scale", "d", [](const Screen& s) { return ns::Value(s.scale()); });
  cls.property("bounds", "{CGRect={CGPoint=dd}{CGSize=dd}}",
               [](const Screen& s) { return ns::Value(cg::stringFromRect(s.bounds())); });
}

}  // namespace ui
