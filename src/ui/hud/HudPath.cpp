#include "ui/hud/HudPath.h"

#include <algorithm>
#include <cmath>

void hudAddArcToPoint(cg::Path& path, cg::Point corner, cg::Point toward, double radius) {
  cg::Point p0 = path.currentPoint();
  double ax = p0.x - corner.x, ay = p0.y - corner.y;          // corner -> current point
  double bx = toward.x - corner.x, by = toward.y - corner.y;  // corner -> next point
  double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  double cross = ax * by - ay * bx;
  if (radius <= 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-12) {
    path.lineTo(corner);
    return;
  }
  ax /= la, ay /= la, bx /= lb, by /= lb;
  double cosTheta = std::clamp(ax * bx + ay * by, -1.0, 1.0);
  double theta = std::acos(cosTheta);  // angle at the corner
  double tangentDistance = radius / std::tan(theta / 2);
  cg::Point t1{corner.x + ax * tangentDistance, corner.y + ay * tangentDistance};
  cg::Point t2{corner.x + bx * tangentDistance, corner.y + by * tangentDistance};
  // The centre lies on the bisector, radius / sin(theta / 2) from the corner.
  double mx = ax + bx, my = ay + by, lm = std::hypot(mx, my);
  double centreDistance = radius / std::sin(theta / 2);
  cg::Point centre{corner.x + mx / lm * centreDistance, corner.y + my / lm * centreDistance};
  double a0 = std::atan2(t1.y - centre.y, t1.x - centre.x);
  double a1 = std::atan2(t2.y - centre.y, t2.x - centre.x);
  // Turning from the first line to the second: the arc goes the short way round.
  bool clockwise = cross < 0;
  path.addArc(centre, radius, a0, a1, clockwise);
}
