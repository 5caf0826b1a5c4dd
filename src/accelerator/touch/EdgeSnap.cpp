#include "accelerator/touch/EdgeSnap.h"

#include <algorithm>

namespace accelerator {

namespace {

struct Insets {
  double top = 0, bottom = 0, left = 0, right = 0;
};

// The screen's own edges by orientation: the status bar (20) on plain screens; the housing (44)
// and the home indicator (34) on notched ones, turning with the device.
Insets insetsFor(long orientation, bool notched) {
  double bar = notched ? 44 : 20;
  switch (orientation) {
    case 1: return {bar, notched ? 34.0 : 0.0, 0, 0};
    case 2: return {notched ? 34.0 : 0.0, bar, 0, 0};
    case 3: return {0, 0, bar, 0};
    case 4: return {0, 0, 0, bar};
    default: return {};
  }
}

}  // namespace

EdgeSnap edgeSnapFor(cg::Point point, cg::Size screen, double half, long orientation) {
  const double W = screen.width, H = screen.height, x = point.x, y = point.y;
  double dx = std::min(x, W - x), dy = std::min(y, H - y);
  bool topOrBottom = dy < dx;
  cg::Point edge = topOrBottom ? cg::Point{x, H - y <= y ? H : 0} : cg::Point{W - x <= x ? W : 0, y};
  if (orientation < 1 || orientation > 4) return {edge, point};

  // The long side tells a notched phone, whichever way it is held.
  double longSide = orientation <= 2 ? H : W;
  Insets in = insetsFor(orientation, longSide == 812 || longSide == 896);
  cg::Point rest{std::min(std::max(edge.x, in.left + half), W - in.right - half),
                 std::min(std::max(edge.y, in.top + half), H - in.bottom - half)};
  // Hiding slides along the edge from where the control was let go, not from the clamped rest.
  cg::Point hidden = topOrBottom ? cg::Point{x, rest.y == in.top + half ? in.top : H - in.bottom}
                                 : cg::Point{rest.x == in.left + half ? in.left : W - in.right, y};
  return {rest, hidden};
}

}  // namespace accelerator
