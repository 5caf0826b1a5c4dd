/*
 * Draws a horizontal capsule progress bar: a 2-point outline in the line colour, filled with the
 * remaining colour, and inside it a bar in the progress colour as wide as progress times the drawn
 * width. Each setter redraws only on a change. drawRect picks one of three fill shapes by where
 * that width falls against the rounded ends.
 */
#include "ui/hud/sd_QVBarProgressView.h"

#include <cmath>
#include <numbers>

#include "platform/ui/RuntimeSupport.h"
#include "ui/hud/HudPath.h"
#include "ui/hud/HudSystem.h"

namespace {
// A null colour and a non-null one always count as different.
bool sameColor(const ui::ColorRef& a, const ui::ColorRef& b) { return a == b || (a && b && a->isEqual(*b)); }
cg::Color colorOr(const ui::ColorRef& c, cg::Color fallback) { return c ? c->CGColor() : fallback; }
}  // namespace

sd_QVBarProgressView::sd_QVBarProgressView(const cg::Rect& frame)
    : ui::View(frame),
      lineColor_(ui::Color::whiteColor()),
      progressColor_(ui::Color::whiteColor()),
      progressRemainingColor_(ui::Color::clearColor()) {
  // Not opaque because the rounded ends leave the corners unpainted and the default remaining
  // colour is clear.
  setOpaque(false);
}

void sd_QVBarProgressView::setProgress(float progress) {
  if (progress == progress_) return;
  progress_ = progress;
  setNeedsDisplay();
}

void sd_QVBarProgressView::setProgressColor(const ui::ColorRef& color) {
  if (sameColor(color, progressColor_)) return;
  progressColor_ = color;
  setNeedsDisplay();
}

void sd_QVBarProgressView::setProgressRemainingColor(const ui::ColorRef& color) {
  if (sameColor(color, progressRemainingColor_)) return;
  progressRemainingColor_ = color;
  setNeedsDisplay();
}

cg::Size sd_QVBarProgressView::intrinsicContentSize() const {
  return {120, hudSystemVersionAtLeast(7) ? 10.0 : 20.0};
}

void sd_QVBarProgressView::drawRect(const cg::Rect& rect) {
  auto ctx = ui::graphicsGetCurrentContext();
  if (!ctx) return;
  // Sizes come from the rect passed in; a 120 x 10 rect gives an outline radius r of 3 and an
  // inner fill radius r2 of 1.
  double w = rect.size.width, h = rect.size.height;

  // The outline with round ends, filled with the remaining colour and stroked.
  double r = h / 2 - 2;
  auto outline = [&] {
    cg::Path p;
    p.moveTo({2, h / 2});
    hudAddArcToPoint(p, {2, 2}, {r + 2, 2}, r);
    p.lineTo({w - r - 2, 2});
    hudAddArcToPoint(p, {w - 2, 2}, {w - 2, h / 2}, r);
    hudAddArcToPoint(p, {w - 2, h - 2}, {w - r - 2, h - 2}, r);
    p.lineTo({r + 2, h - 2});
    hudAddArcToPoint(p, {2, h - 2}, {2, h / 2}, r);
    return p;
  };
  ctx->setLineWidth(2);
  ctx->setStrokeColor(colorOr(lineColor_, cg::Color::gray(1, 1)));
  ctx->setFillColor(colorOr(progressRemainingColor_, cg::Color::gray(0, 0)));
  ctx->beginPath();
  ctx->addPath(outline());
  ctx->fillPath();
  ctx->beginPath();
  ctx->addPath(outline());
  ctx->strokePath();

  ctx->setFillColor(colorOr(progressColor_, cg::Color::gray(1, 1)));
  double r2 = r - 2;
  // With w 120 and r2 1: progress 0.5 gives 60, the middle case (5 to 115); 0.98 gives 117.6, the
  // right cap; 0.02 gives 2.4, the left cap; 0 or less draws no fill.
  double amount = progress_ * w;
  cg::Path fill;
  // Each case draws top and bottom halves as two subpaths meeting at the centre line, filled
  // together as one shape.
  if (amount >= r2 + 4 && amount <= w - r2 - 4) {
    // The middle: the left cap and a straight run to the amount.
    fill.moveTo({4, h / 2});
    hudAddArcToPoint(fill, {4, 4}, {r2 + 4, 4}, r2);
    fill.lineTo({amount, 4});
    fill.lineTo({amount, r2 + 4});
    fill.moveTo({4, h / 2});
    hudAddArcToPoint(fill, {4, h - 4}, {r2 + 4, h - 4}, r2);
    fill.lineTo({amount, h - 4});
    fill.lineTo({amount, r2 + 4});
  } else if (amount > w - r2 - 4) {
    // Into the right cap: the run, then the cap's arc as far as the amount.
    double x = w - r2 - 4;
    // When the amount passes the cap's centre by more than r2 (progress near or above 1), acos
    // gives NaN, and the angle 0 then closes the whole cap.
    double angle = std::acos((amount - x) / r2);
    if (std::isnan(angle)) angle = 0;
    fill.moveTo({4, h / 2});
    hudAddArcToPoint(fill, {4, 4}, {r2 + 4, 4}, r2);
    fill.lineTo({x, 4});
    fill.addArc({x, h / 2}, r2, std::numbers::pi, -angle, true);  // angles rising: over the top
    fill.lineTo({amount, h / 2});
    fill.moveTo({4, h / 2});
    hudAddArcToPoint(fill, {4, h - 4}, {r2 + 4, h - 4}, r2);
    fill.lineTo({x, h - 4});
    fill.addArc({x, h / 2}, r2, -std::numbers::pi, angle, false);  // angles falling: under the bottom
    fill.lineTo({amount, h / 2});
  } else if (amount < r2 + 4 && amount > 0) {
    // Within the left cap.
    fill.moveTo({4, h / 2});
    hudAddArcToPoint(fill, {4, 4}, {r2 + 4, 4}, r2);
    // Any amount inside the left cap fills the whole cap, so small progress still shows a full
    // rounded end.
    fill.lineTo({r2 + 4, h / 2});
    fill.moveTo({4, h / 2});
    hudAddArcToPoint(fill, {4, h - 4}, {r2 + 4, h - 4}, r2);
    fill.lineTo({r2 + 4, h / 2});
  }
  // Empty when amount is 0 or less, leaving only the outline.
  if (!fill.isEmpty()) {
    ctx->beginPath();
    ctx->addPath(fill);
    ctx->fillPath();
  }
}

// Key-based writes go through the same setters as direct calls.
OBJC_REGISTER(sd_QVBarProgressView, UIView) {
  ui::detail::accessor(cls, "progress", &sd_QVBarProgressView::progress, &sd_QVBarProgressView::setProgress);
  ui::detail::accessor(cls, "lineColor", &sd_QVBarProgressView::lineColor, &sd_QVBarProgressView::setLineColor);
  ui::detail::accessor(cls, "progressColor", &sd_QVBarProgressView::progressColor,
                       &sd_QVBarProgressView::setProgressColor);
  ui::detail::accessor(cls, "progressRemainingColor", &sd_QVBarProgressView::progressRemainingColor,
                       &sd_QVBarProgressView::setProgressRemainingColor);
}
