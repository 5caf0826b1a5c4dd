// Plane geometry in points or pixels: points, sizes, rectangles and affine transforms, with the
// "{{x, y}, {w, h}}" text forms that logs and archives use.
#pragma once

#include <string>

namespace cg {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}
  bool operator==(const Rect&) const = default;

  static Rect null();      // the "no rectangle" value: infinite origin, zero size
  static Rect infinite();

  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  double width() const;   // absolute
  double height() const;  // absolute

  bool isNull() const;
  bool isEmpty() const;  // null, or zero width or height
  // The same rectangle with non-negative width and height.
  Rect standardized() const;
  Rect integral() const;
  Rect insetBy(double dx, double dy) const;
  Rect offsetBy(double dx, double dy) const;
  Rect intersection(const Rect& other) const;
  Rect unionWith(const Rect& other) const;
  bool containsPoint(Point p) const;
};

inline constexpr Point PointZero{};
inline constexpr Size SizeZero{};

// a b 0 / c d 0 / tx ty 1, applied to row vectors: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform makeRotation(double angle);

  bool isIdentity() const { return *this == AffineTransform{}; }
  // t' = (translate/scale/rotate) then this: the new step acts first, in the old user space.
  AffineTransform translated(double tx, double ty) const;
  AffineTransform scaled(double sx, double sy) const;
  AffineTransform rotated(double angle) const;
  // this then other.
  AffineTransform concat(const AffineTransform& other) const;
  AffineTransform inverted() const;  // the same transform when singular

  Point apply(Point p) const;
  Size apply(Size s) const;  // linear part only
  Rect apply(const Rect& r) const;  // bounding box of the transformed corners
};

std::string stringFromPoint(Point p);  // "{x, y}"
std::string stringFromSize(Size s);    // "{w, h}"
std::string stringFromRect(const Rect& r);  // "{{x, y}, {w, h}}"
// Readers take the numbers in order of appearance and give zeros where the text has too few.
Point pointFromString(const std::string& text);
Size sizeFromString(const std::string& text);
Rect rectFromString(const std::string& text);

}  // namespace cg
