/*
 * Implements blur and vibrancy effect objects and a view that shows a blur as a translucent gray
 * fill beneath a content view. The content view is attached when the view gets a superview or lays
 * out, and is kept at the view's bounds. Changing the effect only requests a redraw.
 */
#include "platform/ui/VisualEffectView.h"

#include "platform/ui/RuntimeSupport.h"

namespace ui {

std::shared_ptr<BlurEffect> BlurEffect::effectWithStyle(BlurEffectStyle style) {
  auto e = std::make_shared<BlurEffect>();
  e->style_ = style;
  return e;
}

std::shared_ptr<VibrancyEffect> VibrancyEffect::effectForBlurEffect(const std::shared_ptr<BlurEffect>& blur) {
  auto e = std::make_shared<VibrancyEffect>();
  e->blur_ = blur;
  return e;
}

// The content view starts with an empty frame and flexible size, so it can follow the view's
// bounds once added.
VisualEffectView::VisualEffectView(VisualEffectRef effect) : View(cg::Rect()), effect_(std::move(effect)) {
  contentView_ = std::make_shared<View>(cg::Rect());
  contentView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
}

void VisualEffectView::didMoveToSuperview() {
  View::didMoveToSuperview();
  if (contentView_->superview().get() != this) {
    contentView_->setFrame(bounds());
    addSubview(contentView_);
  }
}

void VisualEffectView::setEffect(const VisualEffectRef& e) {
  effect_ = e;
  setNeedsDisplay();
}

// Re-adds the content view if it was taken out, then stretches it over the bounds at every layout.
void VisualEffectView::layoutSubviews() {
  View::layoutSubviews();
  if (contentView_->superview().get() != this) addSubview(contentView_);
  contentView_->setFrame(bounds());
}

// Only blur effects draw, so vibrancy or no effect leaves the view unfilled. Dark gives a dark
// fill, ExtraLight a light and more opaque one, and every other style a more transparent light
// gray.
void VisualEffectView::drawRect(const cg::Rect&) {
  auto blur = std::dynamic_pointer_cast<BlurEffect>(effect_);
  if (!blur) return;
  auto ctx = graphicsGetCurrentContext();
  if (!ctx) return;
  switch (blur->style()) {
    case BlurEffectStyle::Dark: ctx->setFillColor(cg::Color::gray(0.11, 0.73)); break;
    case BlurEffectStyle::ExtraLight: ctx->setFillColor(cg::Color::gray(0.97, 0.8)); break;
    default: ctx->setFillColor(cg::Color::gray(0.97, 0.6)); break;
  }
  ctx->fillRect(bounds());
}

OBJC_REGISTER_NAMED(VisualEffect, "UIVisualEffect", "NSObject") {}
OBJC_REGISTER_NAMED(BlurEffect, "UIBlurEffect", "UIVisualEffect") {}
OBJC_REGISTER_NAMED(VibrancyEffect, "UIVibrancyEffect", "UIVisualEffect") {}
// Exposes effect for reading and writing and contentView for reading only.
OBJC_REGISTER_NAMED(VisualEffectView, "UIVisualEffectView", "UIView") {
  detail::accessor(cls, "effect", &VisualEffectView::effect, &VisualEffectView::setEffect);
  detail::accessor(cls, "contentView", &VisualEffectView::contentView);
}

}  // namespace ui
