// Where the pay screens' content starts: a landscape screen with a notch (a left edge the system
// keeps, on iOS 11 and later) moves it further in, and the bars over a screen's top push it down.
#pragma once

namespace ui {
class ViewController;
}

class ZQPayScreenGeometry {
 public:
  static bool isNotchedLandscape();
  // How far the status bar and the navigation bar reach into the screen's view from its top: the
  // pay screens sit under a translucent bar with the automatic scroll insets off, so they keep
  // their content below it themselves. 0 when nothing covers the view.
  static double topBarsHeight(const ui::ViewController& screen);
};
