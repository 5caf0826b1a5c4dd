/*
 * Shapes a custom-type button into a pill. The constructor gives its layer a 1-point border, the
 * title-colour setter also colours that border, highlighting tints the background, and layout
 * rounds the corners to half the height.
 */
#include "ui/hud/sd_QVProgressHUDRoundedButton.h"

#include <cmath>

#include "platform/ui/RuntimeSupport.h"

sd_QVProgressHUDRoundedButton::sd_QVProgressHUDRoundedButton(const cg::Rect& frame)
    : ui::Button(frame, ui::ButtonType::Custom) {
  layer()->setBorderWidth(1);
}

void sd_QVProgressHUDRoundedButton::setTitleColor(const ui::ColorRef& color, ui::ControlState state) {
  ui::Button::setTitleColor(color, state);
  // The highlight colour follows the title colour.
  setHighlighted(isHighlighted());
  layer()->setBorderColor(color ? std::optional<cg::Color>(color->CGColor()) : std::nullopt);
}

void sd_QVProgressHUDRoundedButton::setHighlighted(bool highlighted) {
  ui::Button::setHighlighted(highlighted);
  ui::ColorRef base = titleColorForState(ui::ControlStateSelected);
  // While highlighted, the background is the selected-state title colour at 10% opacity; when
  // unhighlighted, or when there is no such colour, it is clear.
  setBackgroundColor(highlighted && base ? base->colorWithAlphaComponent(0.1) : ui::Color::clearColor());
}

void sd_QVProgressHUDRoundedButton::layoutSubviews() {
  ui::Button::layoutSubviews();
  // Half the height, rounded up, makes the ends semicircles: a button 31 points high gets radius
  // 16.
  layer()->setCornerRadius(std::ceil(bounds().size.height / 2));
}

cg::Size sd_QVProgressHUDRoundedButton::intrinsicContentSize() const {
  if (allControlEvents() == 0) return {0, 0};
  cg::Size size = ui::Button::intrinsicContentSize();
  size.width += 20;
  return size;
}

OBJC_REGISTER(sd_QVProgressHUDRoundedButton, UIButton) {}
