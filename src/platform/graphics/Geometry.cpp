/*
 * Rectangles are read through minX/maxX/minY/maxY, so negative sizes work everywhere, and the null
 * rectangle (infinite origin) passes through most operations unchanged. Transforms compose with
 * concat, and the translated/scaled/rotated helpers put the new step first. Text forms are written
 * with std::to_chars and read back by picking out numbers in order.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace cg {

Rect Rect::null() {
  const double inf = std::numeric_limits<double>::infinity();
  return Rect(inf, inf, 0, 0);
}

Rect Rect::infinite() {
  // Halving twice keeps origin plus size finite: the origin is -max/4 and the size is max/2, so
  // maxX is max/4.
  const double big = std::numeric_limits<double>::max() / 2;
  return Rect(-big / 2, -big / 2, big, big);
}

// A negative width extends left of the origin: origin.x 10 with width -4 gives minX 6 and maxX 10.
double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
double Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

Rect Rect::standardized() const {
  if (isNull()) return *this;
  return Rect(minX(), minY(), width(), height());
}

Rect Rect::integral() const {
  if (isNull()) return *this;
  Rect s = standardized();
  // Rounds outward. {0.5, 1.2, 2, 1} spans x 0.5..2.5 and y 1.2..2.2, giving {0, 1, 3, 2}.
  double x0 = std::floor(s.minX()), y0 = std::floor(s.minY());
  double x1 = std::ceil(s.maxX()), y1 = std::ceil(s.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect s = standardized();
  Rect r(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
  // An inset larger than half the size gives null rather than a negative size: dx 6 on width 10
  // would leave -2. A negative dx grows the rectangle.
  if (r.size.width < 0 || r.size.height < 0) return null();
  return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
  if (isNull()) return *this;
  Rect s = standardized();
  return Rect(s.origin.x + dx, s.origin.y + dy, s.size.width, s.size.height);
}

Rect Rect::intersection(const Rect& other) const {
  if (isNull() || other.isNull()) return null();
  double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
  double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
  // Rectangles that only touch (x1 == x0) give a zero-width rectangle, not null.
  if (x1 < x0 || y1 < y0) return null();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& other) const {
  if (isNull()) return other.standardized();
  if (other.isNull()) return standardized();
  double x0 = std::min(minX(), other.minX()), y0 = std::min(minY(), other.minY());
  double x1 = std::max(maxX(), other.maxX()), y1 = std::max(maxY(), other.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::containsPoint(Point p) const {
  // The max edges are excluded, so adjacent rectangles never both contain a point.
  return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

AffineTransform AffineTransform::makeRotation(double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return {c, s, -s, c, 0, 0};
}

// Row-vector product this × o, so this acts first. translation(1, 0).concat(scale(2, 2)) maps (0,
// 0) to (2, 0).
AffineTransform AffineTransform::concat(const AffineTransform& o) const {
  return {a * o.a + b * o.c,           a * o.b + b * o.d,           c * o.a + d * o.c,
          c * o.b + d * o.d,           tx * o.a + ty * o.c + o.tx,  tx * o.b + ty * o.d + o.ty};
}

AffineTransform AffineTransform::translated(double x, double y) const {
  return makeTranslation(x, y).concat(*this);
}
AffineTransform AffineTransform::scaled(double sx, double sy) const {
  return makeScale(sx, sy).concat(*this);
}
AffineTransform AffineTransform::rotated(double angle) const {
  return makeRotation(angle).concat(*this);
}

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  // A singular matrix has no inverse; the transform is returned unchanged.
  if (det == 0) return *this;
  AffineTransform r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  // The inverse's translation is the old translation run through the inverted linear part, then
  // negated.
  r.tx = -(tx * r.a + ty * r.c);
  r.ty = -(tx * r.b + ty * r.d);
  return r;
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
Size AffineTransform::apply(Size s) const {
  return {a * s.width + c * s.height, b * s.width + d * s.height};
}

Rect AffineTransform::apply(const Rect& r) const {
  if (r.isNull()) return r;
  Rect s = r.standardized();
  // All four corners are needed because under rotation or skew any of them can become the extreme.
  Point pts[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                  apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
  double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
  for (const Point& p : pts) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

namespace {

std::string number(double v) {
  // -0 compares equal to 0, so this assignment replaces negative zero with positive zero.
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  // std::to_chars without a format writes the shortest text that reads back to the same double.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::vector<double> numbersIn(const std::string& text) {
  std::vector<double> out;
  const char* p = text.c_str();
  while (*p) {
    // A sign or dot only starts a try. If strtod reads nothing there, as with a lone "-", the
    // character is skipped. "{{1, -2}, {3.5, 4}}" yields 1, -2, 3.5, 4.
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
      char* end = nullptr;
      double v = std::strtod(p, &end);
      if (end != p) {
        out.push_back(v);
        p = end;
        continue;
      }
    }
    ++p;
  }
  return out;
}

// Missing numbers read as 0, so "{5}" gives the point {5, 0}.
double nth(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0; }

}  // namespace

std::string stringFromPoint(Point p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }
std::string stringFromSize(Size s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }
std::string stringFromRect(const Rect& r) {
  return "{" + stringFromPoint(r.origin) + ", " + stringFromSize(r.size) + "}";
}

// Only the first two numbers count; any beyond them are ignored.
Point pointFromString(const std::string& text) {
  auto v = numbersIn(text);
  return {nth(v, 0), nth(v, 1)};
}
Size sizeFromString(const std::string& text) {
  auto v = numbersIn(text);
  return {nth(v, 0), nth(v, 1)};
}
Rect rectFromString(const std::string& text) {
  auto v = numbersIn(text);
  return Rect(nth(v, 0), nth(v, 1), nth(v, 2), nth(v, 3));
}

}  // namespace cg
