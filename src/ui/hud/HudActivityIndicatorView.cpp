/*
 * Implements the spinner. The style fixes the side and the default colour. start/stopAnimating add
 * or remove a repeating rotation under the key "rotate", and they show or hide the view according
 * to hidesWhenStopped. drawRect paints twelve spokes whose alpha fades. The registration exposes
 * color, hidesWhenStopped and animating to the runtime by name.
 */
#include "ui/hud/HudActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "platform/ui/Animation.h"
#include "platform/ui/RuntimeSupport.h"

namespace {
double sideFor(HudActivityIndicatorViewStyle style) { return style == HudActivityIndicatorViewStyle::WhiteLarge ? 37 : 20; }
}  // namespace

HudActivityIndicatorView::HudActivityIndicatorView(HudActivityIndicatorViewStyle style)
    : ui::View(cg::Rect(0, 0, sideFor(style), sideFor(style))), style_(style) {
  // Starting hidden matches the initial state: animating_ is false and hidesWhenStopped_ is true.
  layer()->setHidden(true);  // stopped
}

double HudActivityIndicatorView::side() const { return sideFor(style_); }

void HudActivityIndicatorView::setActivityIndicatorViewStyle(HudActivityIndicatorViewStyle style) {
  // Setting the same style does nothing. A new style can change the side (20 to 37), so the
  // intrinsic size is invalidated as well as the drawing.
  if (style == style_) return;
  style_ = style;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

ui::ColorRef HudActivityIndicatorView::color() const {
  if (color_) return color_;
  // The Gray style defaults to opaque mid-grey (white 0.5); both white styles default to white.
  return style_ == HudActivityIndicatorViewStyle::Gray ? ui::Color::colorWithWhite(0.5, 1) : ui::Color::whiteColor();
}

void HudActivityIndicatorView::setColor(const ui::ColorRef& color) {
  color_ = color;
  setNeedsDisplay();
}

void HudActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While animating the view stays visible, and the new setting takes effect at the next
  // stopAnimating.
  if (!animating_) setHidden(hides);
}

void HudActivityIndicatorView::startAnimating() {
  // A second start is a no-op, so no second rotation is stacked on the layer.
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  auto spin = ca::BasicAnimation::animationWithKeyPath("transform.rotation");
  spin->fromValue = ns::Value(0.0);
  // One full turn (0 to 2π) per second. The linear timing keeps the speed even across repeats.
  spin->toValue = ns::Value(2 * std::numbers::pi);
  spin->duration = 1;
  spin->repeatCount = ca::HUGE_REPEAT;
  spin->timingFunction = ca::kCAMediaTimingFunctionLinear;
  layer()->addAnimation(spin, "rotate");
}

void HudActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  layer()->removeAnimationForKey("rotate");
  if (hidesWhenStopped_) setHidden(true);
}

cg::Size HudActivityIndicatorView::sizeThatFits(cg::Size) const { return {side(), side()}; }

void HudActivityIndicatorView::drawRect(const cg::Rect&) {
  auto ctx = ui::graphicsGetCurrentContext();
  if (!ctx) return;
  cg::Rect b = bounds();
  double s = std::min(b.size.width, b.size.height);
  if (s <= 0) return;
  cg::Point c{b.midX(), b.midY()};
  // For a 20-point view, outer is 10, inner about 4.76 and width max(1, 1.67) = 1.67. Each spoke
  // ends half a line width short of outer, so its round cap stays inside the bounds.
  double outer = s / 2, inner = s / 4.2, width = std::max(1.0, s / 12);
  cg::Color base = color()->CGColor();
  ctx->setLineWidth(width);
  ctx->setLineCap(cg::LineCap::Round);
  // Twelve spokes, the leading one solid and the rest fading behind it.
  for (int i = 0; i < 12; ++i) {
    // Spoke 0 points up (−π/2), and each following spoke is π/6 further round. Its alpha factor
    // runs from 1.0 for i = 0 down to 0.3125 for i = 11.
    double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 6;
    double dx = std::cos(angle), dy = std::sin(angle);
    cg::Path spoke;
    spoke.moveTo({c.x + dx * inner, c.y + dy * inner});
    spoke.lineTo({c.x + dx * (outer - width / 2), c.y + dy * (outer - width / 2)});
    ctx->setStrokeColor(base.withAlpha(base.alpha * (0.25 + 0.75 * (12 - i) / 12.0)));
    ctx->beginPath();
    ctx->addPath(spoke);
    ctx->strokePath();
  }
}

OBJC_REGISTER_NAMED(HudActivityIndicatorView, "HudActivityIndicatorView", "UIView") {
  ui::detail::accessor(cls, "color", &HudActivityIndicatorView::color, &HudActivityIndicatorView::setColor);
  ui::detail::accessor(cls, "hidesWhenStopped", &HudActivityIndicatorView::hidesWhenStopped,
                       &HudActivityIndicatorView::setHidesWhenStopped);
  ui::detail::accessor(cls, "animating", &HudActivityIndicatorView::isAnimating);
}
