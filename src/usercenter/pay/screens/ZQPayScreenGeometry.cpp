/*
 * Works out where the pay screens' content starts: whether the screen is a notched landscape one,
 * and how far the top bars reach into a screen's view.
 */
#include "usercenter/pay/screens/ZQPayScreenGeometry.h"

#include <algorithm>

#include "platform/core/TextValues.h"
#include "platform/system/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

bool ZQPayScreenGeometry::isNotchedLandscape() {
  const cg::Rect screen = ui::Screen::mainScreen()->bounds();
  // A portrait or square screen is never notched landscape, and before iOS 11 there are no
  // safe-area insets to read.
  if (screen.size.width <= screen.size.height) return false;
  if (ns::doubleValue(sys::Device::currentDevice()->systemVersion()) < 11.0) return false;
  auto keyWindow = ui::Application::sharedApplication()->keyWindow();
  // A left safe-area inset on the key window marks the notch; no key window counts as none.
  return keyWindow && keyWindow->safeAreaInsets().left > 0;
}

double ZQPayScreenGeometry::topBarsHeight(const ui::ViewController& screen) {
  auto view = screen.viewIfLoaded();
  if (!view) return 0;
  double covered = 0;
  auto nav = screen.navigationController();
  auto bar = nav && !nav->isNavigationBarHidden() ? nav->navigationBar() : nullptr;
  // The navigation bar counts only when it is shown and shares a superview tree with the view;
  // otherwise the status bar's frame, taken in window coordinates, is used.
  if (bar && !bar->isHidden() && bar->superview() && view->isDescendantOfView(bar->superview().get())) {
    // The bar already sits under the status bar, where the device's screen has it.
    covered = view->convertRectFromView(bar->bounds(), bar).maxY();
  } else if (auto window = view->window()) {
    const cg::Rect statusBar = ui::Application::sharedApplication()->statusBarFrame();
    covered = view->convertRectFromView(statusBar, window).maxY();
  }
  // Measured from the view's own top: a bar ending at y 64 over bounds starting at 0 gives 64, and
  // a view that starts below the bar gives 0, not a negative.
  return std::max(0.0, covered - view->bounds().minY());
}
