/*
 * Draws a progress circle whose look depends on the annular flag and on whether the system is
 * version 7 or later. Each setter stores its value and asks for a redraw only on a real change.
 * drawRect reads all the state afresh on every pass.
 */
#include "ui/hud/sd_QVRoundProgressView.h"

#include <numbers>

#include "platform/ui/RuntimeSupport.h"
#include "ui/hud/HudSystem.h"

namespace {
// Two colour refs match when they are the same ref, null included, or both are non-null and equal
// by value; null against a colour counts as a change.
bool sameRoundColor(const ui::ColorRef& a, const ui::ColorRef& b) { return a == b || (a && b && a->isEqual(*b)); }
constexpr double kPi = std::numbers::pi;
}  // namespace

sd_QVRoundProgressView::sd_QVRoundProgressView(const cg::Rect& frame)
    : ui::View(frame),
      progressTintColor_(ui::Color::colorWithWhite(1, 1)),
      backgroundTintColor_(ui::Color::colorWithWhite(1, static_cast<float>(0.1))) {
  setOpaque(false);
}

void sd_QVRoundProgressView::setProgress(float progress) {
  // Exact float comparison; an unchanged value triggers no redraw.
  if (progress == progress_) return;
  progress_ = progress;
  setNeedsDisplay();
}

void sd_QVRoundProgressView::setProgressTintColor(const ui::ColorRef& color) {
  if (sameRoundColor(color, progressTintColor_)) return;
  progressTintColor_ = color;
  setNeedsDisplay();
}

void sd_QVRoundProgressView::setBackgroundTintColor(const ui::ColorRef& color) {
  if (sameRoundColor(color, backgroundTintColor_)) return;
  backgroundTintColor_ = color;
  setNeedsDisplay();
}

void sd_QVRoundProgressView::drawRect(const cg::Rect&) {
  auto ctx = ui::graphicsGetCurrentContext();
  if (!ctx) return;
  cg::Rect b = bounds();
  bool modern = hudSystemVersionAtLeast(7);
  cg::Color progressTint = progressTintColor_ ? progressTintColor_->CGColor() : cg::Color::gray(1, 1);
  cg::Color backgroundTint = backgroundTintColor_ ? backgroundTintColor_->CGColor() : cg::Color::gray(1, 0.1);
  cg::Point center{b.midX(), b.midY()};
  double startAngle = -kPi / 2;
  // Progress maps linearly onto one full turn from the top: 0.25 gives -π/2 + π/2 = 0, the three
  // o'clock position, and 1 reaches 3π/2.
  double endAngle = static_cast<float>(progress_ * 2 * static_cast<float>(kPi) + static_cast<float>(startAngle));

  if (annular_) {
    double lineWidth = modern ? 2 : 5;
    // Subtracting the line width keeps the centred stroke inside the bounds: a 37-point view with
    // a 2-point line gets radius 17.5, so the stroke's outer edge lies at 18.5.
    double radius = (b.size.width - lineWidth) / 2;
    cg::Path background;
    background.addArc(center, radius, startAngle, 2 * kPi + startAngle, true);
    ctx->setLineWidth(lineWidth);
    ctx->setLineCap(cg::LineCap::Butt);
    ctx->setStrokeColor(backgroundTint);
    ctx->beginPath();
    ctx->addPath(background);
    ctx->strokePath();

    cg::Path arc;
    arc.addArc(center, radius, startAngle, endAngle, true);
    ctx->setLineCap(modern ? cg::LineCap::Square : cg::LineCap::Round);
    ctx->setStrokeColor(progressTint);
    ctx->beginPath();
    ctx->addPath(arc);
    ctx->strokePath();
    return;
  }

  // The pie: a circle outline and the filled part of it.
  cg::Rect circle = b.insetBy(1, 1);
  ctx->setStrokeColor(progressTint);
  ctx->setFillColor(backgroundTint);
  ctx->setLineWidth(2);
  cg::Path outline;
  outline.addEllipseInRect(circle);
  if (modern) {
    ctx->beginPath();
    ctx->addPath(outline);
    ctx->strokePath();
    double pathWidth = 4;
    cg::Path sector;
    // The radius is half the width minus 2, stroked 4 points wide: at 37 points the band spans
    // 14.5 to 18.5 and lies over the outline.
    sector.addArc(center, b.size.width / 2 - pathWidth / 2, startAngle, endAngle, true);
    ctx->saveGState();
    ctx->setLineCap(cg::LineCap::Butt);
    ctx->setLineWidth(pathWidth);
    ctx->setStrokeColor(progressTint);
    // Copy blend mode writes the progress colour in place of the pixels beneath instead of
    // blending with them; the saved state is restored afterwards.
    ctx->setBlendMode(cg::BlendMode::Copy);
    ctx->beginPath();
    ctx->addPath(sector);
    ctx->strokePath();
    ctx->restoreGState();
  } else {
    ctx->beginPath();
    ctx->addPath(outline);
    ctx->fillPath();
    ctx->beginPath();
    ctx->addPath(outline);
    ctx->strokePath();
    cg::Path wedge;
    wedge.moveTo(center);
    // Starting at the centre and closing the subpath turns the arc into a pie wedge, which ends 2
    // points inside the edge where the outline is.
    wedge.addArc(center, b.size.width / 2 - 2, startAngle, endAngle, true);
    wedge.closeSubpath();
    ctx->setFillColor(progressTint);
    ctx->beginPath();
    ctx->addPath(wedge);
    ctx->fillPath();
  }
}

// Exposes the four properties to the runtime by name, each through its getter and setter, so the
// redraw checks still apply.
OBJC_REGISTER(sd_QVRoundProgressView, UIView) {
  ui::detail::accessor(cls, "progress", &sd_QVRoundProgressView::progress, &sd_QVRoundProgressView::setProgress);
  ui::detail::accessor(cls, "annular", &sd_QVRoundProgressView::annular, &sd_QVRoundProgressView::setAnnular);
  ui::detail::accessor(cls, "progressTintColor", &sd_QVRoundProgressView::progressTintColor,
                       &sd_QVRoundProgressView::setProgressTintColor);
  ui::detail::accessor(cls, "backgroundTintColor", &sd_QVRoundProgressView::backgroundTintColor,
                       &sd_QVRoundProgressView::setBackgroundTintColor);
}
