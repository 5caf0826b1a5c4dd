/*
 * Turns paths into polylines so they can be measured and cut by length, and draws shape layers
 * with them. ShapeLayer fills the whole path, then strokes only the part between strokeStart and
 * strokeEnd, which trimPath cuts out using pathLength. ReplicatorLayer's drawing of repeated
 * copies of its sublayers lives here too.
 */
#include "platform/ui/ShapeLayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/ReplicatorLayer.h"

namespace ca {

namespace {

// One sub-path as a list of points; a closed one ends with a repeat of its first point.
struct Polyline {
  std::vector<cg::Point> points;
  bool closed = false;
};

// Sub-paths as polylines; cubic curves are cut into 16 straight pieces.
std::vector<Polyline> flatten(const cg::Path& path) {
  std::vector<Polyline> out;
  cg::Point current{};
  for (const auto& e : path.elements()) {
    switch (e.op) {
      case cg::Path::Op::Move:
        out.push_back({{e.p[0]}, false});
        current = e.p[0];
        break;
      case cg::Path::Op::Line:
        // A Line or Curve with no Move before it starts its polyline at `current`, which begins at
        // the default point.
        if (out.empty()) out.push_back({{current}, false});
        out.back().points.push_back(e.p[0]);
        current = e.p[0];
        break;
      case cg::Path::Op::Curve: {
        if (out.empty()) out.push_back({{current}, false});
        cg::Point p0 = current;
        // Samples the cubic Bezier at t = 1/16 … 16/16. The start point p0 is already the last
        // point, so t = 0 is skipped.
        for (int i = 1; i <= 16; ++i) {
          double t = i / 16.0, u = 1 - t;
          cg::Point q{u * u * u * p0.x + 3 * u * u * t * e.p[0].x + 3 * u * t * t * e.p[1].x + t * t * t * e.p[2].x,
                      u * u * u * p0.y + 3 * u * u * t * e.p[0].y + 3 * u * t * t * e.p[1].y + t * t * t * e.p[2].y};
          out.back().points.push_back(q);
        }
        current = e.p[2];
        break;
      }
      case cg::Path::Op::Close:
        if (!out.empty()) {
          out.back().closed = true;
          // The first point is appended again, so the closing edge counts toward the length and
          // can be stroked when trimmed.
          out.back().points.push_back(out.back().points.front());
          current = out.back().points.front();
        }
        break;
    }
  }
  return out;
}

double dist(cg::Point a, cg::Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

double pathLength(const cg::Path& path) {
  double total = 0;
  for (auto& pl : flatten(path))
    for (std::size_t i = 1; i < pl.points.size(); ++i) total += dist(pl.points[i - 1], pl.points[i]);
  return total;
}

cg::Path trimPath(const cg::Path& path, double from, double to) {
  from = std::clamp(from, 0.0, 1.0);
  to = std::clamp(to, 0.0, 1.0);
  // The full range returns the path itself, curves included; any trimmed result is made of
  // straight segments only.
  if (from <= 0 && to >= 1) return path;
  cg::Path out;
  if (to <= from) return out;
  double total = pathLength(path);
  // Fractions become distances along the whole path. For example, a 100-long line trimmed from
  // 0.25 to 0.5 gives a = 25 and b = 50: one segment with s0 = 0 and s1 = 100, so the result is
  // moveTo at t = 0.25 and lineTo at t = 0.5.
  double a = from * total, b = to * total;
  double walked = 0;
  for (auto& pl : flatten(path)) {
    // Each sub-path that overlaps [a, b] starts with its own moveTo, so separate sub-paths are
    // never joined by a stray line.
    bool open = false;
    for (std::size_t i = 1; i < pl.points.size(); ++i) {
      cg::Point p = pl.points[i - 1], q = pl.points[i];
      double len = dist(p, q);
      double s0 = walked, s1 = walked + len;
      walked = s1;
      // Zero-length segments are skipped both to avoid dividing by len and because they add
      // nothing to the path.
      if (len <= 0 || s1 < a || s0 > b) continue;
      auto at = [&](double s) {
        double t = std::clamp((s - s0) / len, 0.0, 1.0);
        return cg::Point{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
      };
      if (!open) {
        out.moveTo(at(std::max(a, s0)));
        open = true;
      }
      out.lineTo(at(std::min(b, s1)));
    }
  }
  return out;
}

void ShapeLayer::drawInContext(const cg::ContextRef& ctx) {
  Layer::drawInContext(ctx);
  if (!path || path->isEmpty()) return;
  if (fillColor && fillColor->alpha > 0) {
    ctx->setFillColor(*fillColor);
    ctx->beginPath();
    ctx->addPath(*path);
    // fillRule and lineCap/lineJoin are compared by content. An unknown fillRule fills non-zero,
    // an unknown cap draws butt and an unknown join draws miter.
    if (fillRule == kCAFillRuleEvenOdd) ctx->eoFillPath();
    else ctx->fillPath();
  }
  // A transparent colour, zero width or an empty range (strokeEnd ≤ strokeStart) skips the stroke
  // completely.
  if (strokeColor && strokeColor->alpha > 0 && lineWidth > 0 && strokeEnd > strokeStart) {
    ctx->setStrokeColor(*strokeColor);
    ctx->setLineWidth(lineWidth);
    ctx->setLineCap(lineCap == kCALineCapRound ? cg::LineCap::Round
                    : lineCap == kCALineCapSquare ? cg::LineCap::Square
                                                  : cg::LineCap::Butt);
    ctx->setLineJoin(lineJoin == kCALineJoinRound ? cg::LineJoin::Round
                     : lineJoin == kCALineJoinBevel ? cg::LineJoin::Bevel
                                                    : cg::LineJoin::Miter);
    ctx->beginPath();
    ctx->addPath(trimPath(*path, strokeStart, strokeEnd));
    ctx->strokePath();
  }
}

void ReplicatorLayer::renderSublayers(const cg::ContextRef& ctx, double alpha) {
  // Each copy is the previous one moved by the instance transform about the layer's centre.
  cg::Point c{bounds().midX(), bounds().midY()};
  cg::AffineTransform step = cg::AffineTransform::makeTranslation(-c.x, -c.y)
                                 .concat(instanceTransform.affine())
                                 .concat(cg::AffineTransform::makeTranslation(c.x, c.y));
  cg::AffineTransform t;
  // At least one copy is drawn, even when instanceCount is 0 or negative.
  for (long i = 0; i < std::max(1L, instanceCount); ++i) {
    ctx->saveGState();
    ctx->concatCTM(t);
    Layer::renderSublayers(ctx, alpha);
    ctx->restoreGState();
    // Each pass adds one more step, so copy i is drawn with the instance transform applied i times
    // about the centre.
    t = step.concat(t);
  }
}

}  // namespace ca
