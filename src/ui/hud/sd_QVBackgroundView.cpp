/*
 * Builds the HUD backdrop view, choosing blur or solid style and its tint from the system version
 * at creation. setStyle and setColor return early when nothing changes. A style change goes
 * through updateForBackgroundStyle, which adds or drops the blur view; a colour change only
 * repaints the view's own background.
 */
#include "ui/hud/sd_QVBackgroundView.h"

#include "platform/ui/RuntimeSupport.h"
#include "ui/hud/HudSystem.h"

std::shared_ptr<sd_QVBackgroundView> sd_QVBackgroundView::initWithFrame(const cg::Rect& frame) {
  auto view = std::make_shared<sd_QVBackgroundView>(Token{}, frame);
  // Version 7 and later get the blur, and 8 and later a darker tint (white 0.8) than 7 (0.95),
  // both at alpha 0.6.
  if (hudSystemVersionAtLeast(7)) {
    view->style_ = sd_QVBackgroundStyleBlur;
    view->color_ = hudSystemVersionAtLeast(8) ? ui::Color::colorWithWhite(static_cast<float>(0.8), static_cast<float>(0.6))
                                              : ui::Color::colorWithWhite(static_cast<float>(0.95), static_cast<float>(0.6));
  } else {
    view->style_ = sd_QVBackgroundStyleSolidColor;
    view->color_ = ui::Color::colorWithWhite(0, static_cast<float>(0.8));
  }
  view->setClipsToBounds(true);
  // Called here directly because setStyle returns early for an unchanged style, so the first blur
  // view would otherwise never be built.
  view->updateForBackgroundStyle();
  return view;
}

sd_QVBackgroundView::sd_QVBackgroundView(Token, const cg::Rect& frame) : ui::View(frame) {}

void sd_QVBackgroundView::setStyle(sd_QVBackgroundStyle style) {
  // Before version 7 a blur request becomes the solid style, so those systems never get an effect
  // view.
  if (style == sd_QVBackgroundStyleBlur && !hudSystemVersionAtLeast(7)) style = sd_QVBackgroundStyleSolidColor;
  if (style == style_) return;
  style_ = style;
  updateForBackgroundStyle();
}

void sd_QVBackgroundView::setColor(const ui::ColorRef& color) {
  if (color == color_ || (color && color_ && color->isEqual(*color_))) return;
  color_ = color;
  updateViewsForColor(color);
}

void sd_QVBackgroundView::updateForBackgroundStyle() {
  if (style_ != sd_QVBackgroundStyleBlur) {
    if (effectView_) effectView_->removeFromSuperview();
    effectView_.reset();
    setBackgroundColor(color_);
    return;
  }
  // The blur fills the view, over the colour it keeps as its own background.
  effectView_ = std::make_shared<HudVisualEffectView>(bounds());
  effectView_->setEffect(HudBlurEffect::effectWithStyle(HudBlurEffectStyle::Light));
  effectView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  addSubview(effectView_);
  setBackgroundColor(color_);
  // Without group opacity, the blur subview is composited on its own rather than flattened with
  // the view when the view's opacity is below 1.
  layer()->setAllowsGroupOpacity(false);
}

// In the blur style this colour lies beneath the effect view.
void sd_QVBackgroundView::updateViewsForColor(const ui::ColorRef& color) { setBackgroundColor(color); }

OBJC_REGISTER(sd_QVBackgroundView, UIView) {
  cls.factory([] { return sd_QVBackgroundView::initWithFrame(cg::Rect()); });
  ui::detail::accessor(cls, "style", &sd_QVBackgroundView::style, &sd_QVBackgroundView::setStyle);
  ui::detail::accessor(cls, "color", &sd_QVBackgroundView::color, &sd_QVBackgroundView::setColor);
}
