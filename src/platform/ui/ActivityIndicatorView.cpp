/*
 * Draws and spins the activity wheel. startAnimating and stopAnimating flip animating_, add or
 * remove a repeating one-second full-turn rotation on the layer under kSpinKey, and show or hide
 * the view. drawRect paints spokes only while animating_ is set, and didMoveToWindow puts the
 * rotation back if the layer has lost it. Both constructors leave the view hidden and not taking
 * touches.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/ui/RuntimeSupport.h"

namespace ui {

namespace {
constexpr const char* kSpinKey = "rotation";
}

// Sized from the style, so WhiteLarge starts 37 by 37 and the other styles 20 by 20.
ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : View(cg::Rect()), style_(style) {
  cg::Size s = sizeThatFits({});
  layer()->setBounds(cg::Rect(0, 0, s.width, s.height));
  setHidden(true);
  setUserInteractionEnabled(false);
}

// Keeps the caller's frame instead of the style's size.
ActivityIndicatorView::ActivityIndicatorView(const cg::Rect& frame) : View(frame), style_(ActivityIndicatorViewStyle::White) {
  setHidden(true);
  setUserInteractionEnabled(false);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s) {
  style_ = s;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

// While animating, the view stays shown and the flag only takes effect in stopAnimating; when
// stopped, it shows or hides at once.
void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  if (!animating_) setHidden(h);
}

cg::Size ActivityIndicatorView::sizeThatFits(cg::Size) const {
  return style_ == ActivityIndicatorViewStyle::WhiteLarge ? cg::Size{37, 37} : cg::Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
  // The early return keeps a single rotation on the layer under the key.
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  auto spin = ca::BasicAnimation::animationWithKeyPath("transform.rotation.z");
  spin->fromValue = ns::Value(0.0);
  spin->toValue = ns::Value(2 * M_PI);
  spin->duration = 1;
  spin->repeatCount = ca::HUGE_REPEAT;
  spin->removedOnCompletion = false;
  layer()->addAnimation(spin, kSpinKey);
}

void ActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  layer()->removeAnimationForKey(kSpinKey);
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::didMoveToWindow() {
  View::didMoveToWindow();
  // The wheel keeps turning wherever it is shown.
  if (animating_ && window() && !layer()->animationForKey(kSpinKey)) {
    // Cleared so that startAnimating's guard lets it add the rotation again to a layer that no
    // longer carries it.
    animating_ = false;
    startAnimating();
  }
}

void ActivityIndicatorView::drawRect(const cg::Rect&) {
  auto ctx = graphicsGetCurrentContext();
  // When stopped, the view draws nothing at all.
  if (!ctx || !animating_) return;
  // An explicit color wins; otherwise Gray draws mid-gray and both White styles draw white.
  cg::Color c = color_ ? color_->CGColor() : (style_ == ActivityIndicatorViewStyle::Gray ? cg::Color::gray(0.5, 1) : cg::Color::gray(1, 1));
  cg::Rect b = bounds();
  double r = std::min(b.size.width, b.size.height) / 2;
  ctx->setStrokeColor(c);
  // For the 20-point size r is 10 and the width is r/6 ≈ 1.67; 1.5 is the floor.
  ctx->setLineWidth(std::max(1.5, r / 6));
  ctx->setLineCap(cg::LineCap::Round);
  // Twelve spokes 30 degrees apart run from half to nine tenths of the radius. Alpha climbs from
  // 0.25 at i = 0 to 1.0 at i = 11.
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6;
    ctx->setAlpha(0.25 + 0.75 * i / 11.0);
    ctx->beginPath();
    cg::Path p;
    p.moveTo({b.midX() + std::cos(a) * r * 0.5, b.midY() + std::sin(a) * r * 0.5});
    p.lineTo({b.midX() + std::cos(a) * r * 0.9, b.midY() + std::sin(a) * r * 0.9});
    ctx->addPath(p);
    ctx->strokePath();
  }
}

OBJC_REGISTER_NAMED(ActivityIndicatorView, "UIActivityIndicatorView", "UIView") {
  detail::accessor(cls, "color", &ActivityIndicatorView::color, &ActivityIndicatorView::setColor);
  detail::accessor(cls, "hidesWhenStopped", &ActivityIndicatorView::hidesWhenStopped, &ActivityIndicatorView::setHidesWhenStopped);
  detail::accessor(cls, "activityIndicatorViewStyle", &ActivityIndicatorView::activityIndicatorViewStyle,
                   &ActivityIndicatorView::setActivityIndicatorViewStyle);
  // animating is read-only, since no setter is given.
  detail::accessor(cls, "animating", &ActivityIndicatorView::isAnimating);
}

}  // namespace ui
