// Where the pay screens' content starts: a landscape screen with a notch (a left edge the system
// keeps, on iOS 11 and later) moves it further in.
#pragma once

class ZQPayScreenGeometry {
 public:
  static bool isNotchedLandscape();
};
