// ca::ShapeLayer draws a path: filled, stroked, or stroked only between strokeStart and strokeEnd
// (fractions of the path's length), which is how progress rings and lines show their amount.
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/Path.h"
#include "platform/ui/Layer.h"

namespace ca {

inline constexpr const char* kCALineCapButt = "butt";
inline constexpr const char* kCALineCapRound = "round";
inline constexpr const char* kCALineCapSquare = "square";
inline constexpr const char* kCALineJoinMiter = "miter";
inline constexpr const char* kCALineJoinRound = "round";
inline constexpr const char* kCALineJoinBevel = "bevel";
inline constexpr const char* kCAFillRuleNonZero = "non-zero";
inline constexpr const char* kCAFillRuleEvenOdd = "even-odd";

class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> layer() { return std::make_shared<ShapeLayer>(); }

  std::optional<cg::Path> path;
  std::optional<cg::Color> fillColor = cg::Color::gray(0, 1);
  std::optional<cg::Color> strokeColor;
  double lineWidth = 1;
  std::string lineCap = kCALineCapButt;
  std::string lineJoin = kCALineJoinMiter;
  std::string fillRule = kCAFillRuleNonZero;
  double strokeStart = 0;
  double strokeEnd = 1;

  void drawInContext(const cg::ContextRef& ctx) override;
  std::string className() const override { return "CAShapeLayer"; }
};

// The part of `path` between the fractions `from` and `to` of its length, as line segments
// (curves flattened); the whole path when from <= 0 and to >= 1.
cg::Path trimPath(const cg::Path& path, double from, double to);
// Total length of the path's segments (curves flattened).
double pathLength(const cg::Path& path);

}  // namespace ca
