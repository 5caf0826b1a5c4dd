// A drawing path: sub-paths of lines and cubic curves, with the shapes views and images ask for
// (rectangles, ellipses, arcs, rounded rectangles with chosen corners).
#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"

namespace cg {

// Corners of a rounded rectangle, in a top-left-origin space (top = smaller y).
enum RectCorner : unsigned {
  kRectCornerTopLeft = 1 << 0,
  kRectCornerTopRight = 1 << 1,
  kRectCornerBottomLeft = 1 << 2,
  kRectCornerBottomRight = 1 << 3,
  kRectCornerAllCorners = ~0u,
};

class Path {
 public:
  enum class Op { Move, Line, Curve, Close };
  struct Element {
    Op op;
    Point p[3];
  };

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  // Arc around `center` from angle a0 to a1 (radians; clockwise in a y-down sense when
  // `clockwise`), joined to the current point by a line.
  void addArc(Point center, double radius, double a0, double a1, bool clockwise);
  void closeSubpath();
  void addRect(const Rect& r);
  void addEllipseInRect(const Rect& r);
  // The radius is radii.width, clamped to half the shorter side; `corners` picks the round corners.
  void addRoundedRect(const Rect& r, unsigned corners, Size radii);

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  Point currentPoint() const { return current_; }

 private:
  std::vector<Element> elements_;
  Point current_, start_;
  bool hasCurrent_ = false;
};

}  // namespace cg
