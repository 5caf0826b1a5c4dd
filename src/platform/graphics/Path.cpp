/*
 * Builds a path as an ordered list of elements, while tracking the current point and the start of
 * the open sub-path. lineTo and curveTo start a sub-path when there is no current point. Arcs
 * become cubic curves of at most a quarter turn each. Rectangles, ellipses and rounded rectangles
 * are made from these same calls.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>

namespace cg {

void Path::moveTo(Point p) {
  elements_.push_back({Op::Move, {p}});
  current_ = start_ = p;
  hasCurrent_ = true;
}

void Path::lineTo(Point p) {
  if (!hasCurrent_) return moveTo(p);
  elements_.push_back({Op::Line, {p}});
  current_ = p;
}

void Path::curveTo(Point c1, Point c2, Point end) {
  // With no current point, the curve starts at its first control point.
  if (!hasCurrent_) moveTo(c1);
  elements_.push_back({Op::Curve, {c1, c2, end}});
  current_ = end;
}

void Path::closeSubpath() {
  if (!hasCurrent_) return;
  elements_.push_back({Op::Close, {}});
  // After a close, the current point goes back to the sub-path's start, so the next lineTo
  // continues from there.
  current_ = start_;
}

void Path::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
  // Split into pieces of at most a quarter turn, each a cubic curve.
  double sweep = a1 - a0;
  // Forces the sweep's sign to match the direction: clockwise from 0 to -π/2 gives a sweep of
  // 3π/2.
  if (clockwise) {
    while (sweep < 0) sweep += 2 * M_PI;
  } else {
    while (sweep > 0) sweep -= 2 * M_PI;
  }
  Point first{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
  if (hasCurrent_) lineTo(first); else moveTo(first);
  // A sweep of π gives 2 pieces; the 1e-9 stops an exact multiple of a quarter turn from rounding
  // up to an extra piece.
  int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  double step = sweep / pieces;
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  for (int i = 0; i < pieces; ++i) {
    double b = a + step;
    Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
    Point p3{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
    // Control points lie along the circle's tangent at each end, k·radius away from the end point.
    Point p1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
    Point p2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
    curveTo(p1, p2, p3);
    a = b;
  }
}

void Path::addRect(const Rect& r0) {
  Rect r = r0.standardized();
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  closeSubpath();
}

void Path::addEllipseInRect(const Rect& r0) {
  Rect r = r0.standardized();
  // Equals 4/3·tan(π/8), the arc factor for a quarter turn, scaled per axis here.
  const double k = 0.5522847498307936;
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  moveTo({cx + rx, cy});
  curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  closeSubpath();
}

void Path::addRoundedRect(const Rect& r0, unsigned corners, Size radii) {
  Rect r = r0.standardized();
  double maxR = std::min(r.width(), r.height()) / 2;
  // Round corners take the width of the radii (as the platform's rounded-rectangle paths do).
  double rad = std::clamp(radii.width, 0.0, maxR);
  auto radiusOf = [&](unsigned corner) { return (corners & corner) ? rad : 0.0; };
  double tl = radiusOf(kRectCornerTopLeft), tr = radiusOf(kRectCornerTopRight);
  double bl = radiusOf(kRectCornerBottomLeft), br = radiusOf(kRectCornerBottomRight);
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  moveTo({x0 + tl, y0});
  lineTo({x1 - tr, y0});
  // Each arc starts where the lineTo before it ended, so the line that addArc adds has zero
  // length.
  if (tr > 0) addArc({x1 - tr, y0 + tr}, tr, -M_PI / 2, 0, true);
  lineTo({x1, y1 - br});
  if (br > 0) addArc({x1 - br, y1 - br}, br, 0, M_PI / 2, true);
  lineTo({x0 + bl, y1});
  if (bl > 0) addArc({x0 + bl, y1 - bl}, bl, M_PI / 2, M_PI, true);
  lineTo({x0, y0 + tl});
  if (tl > 0) addArc({x0 + tl, y0 + tl}, tl, M_PI, 3 * M_PI / 2, true);
  closeSubpath();
}

}  // namespace cg
