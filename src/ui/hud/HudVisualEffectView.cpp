/*
 * Gives each blur style its tint and makes the content view lazily as a subview that fills the
 * bounds and resizes with them. Drawing paints a blur's tint as a rounded rectangle matching the
 * layer's corner radius; any other effect, vibrancy included, draws nothing.
 */
#include "ui/hud/HudVisualEffectView.h"

#include "platform/ui/RuntimeSupport.h"

cg::Color HudBlurEffect::tint() const {
  switch (style_) {
    case HudBlurEffectStyle::Dark: return cg::Color::gray(0.11, 0.73);
    case HudBlurEffectStyle::Light: return cg::Color::gray(0.97, 0.6);
    case HudBlurEffectStyle::ExtraLight: return cg::Color::gray(0.97, 0.82);
  }
  // Reached only for a style value outside the three enumerators, which falls back to the
  // extra-light tint.
  return cg::Color::gray(0.97, 0.82);
}

HudVisualEffectView::HudVisualEffectView(const cg::Rect& frame) : ui::View(frame) {}

void HudVisualEffectView::setEffect(HudVisualEffectRef effect) {
  effect_ = std::move(effect);
  // Redraws so the new effect's tint, or its absence, shows.
  setNeedsDisplay();
}

const ui::ViewRef& HudVisualEffectView::contentView() {
  if (!contentView_) {
    contentView_ = std::make_shared<ui::View>(bounds());
    contentView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
  }
  return contentView_;
}

void HudVisualEffectView::drawRect(const cg::Rect&) {
  auto blur = std::dynamic_pointer_cast<HudBlurEffect>(effect_);
  if (!blur) return;
  auto ctx = ui::graphicsGetCurrentContext();
  if (!ctx) return;
  ctx->setFillColor(blur->tint());
  ctx->beginPath();
  ctx->addPath(ca::roundedRectPath(bounds(), layer()->cornerRadius()));
  ctx->fillPath();
}

OBJC_REGISTER_NAMED(HudVisualEffectView, "HudVisualEffectView", "UIView") {}
