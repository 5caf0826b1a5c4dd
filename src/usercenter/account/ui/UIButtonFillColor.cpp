/*
 * Renders a colour into a one-by-one image and sets that image as a button's background for a
 * control state.
 */
#include "usercenter/account/ui/UIButtonFillColor.h"

void UIButtonFillColor::setBackgroundColor(ui::Button& button, const ui::ColorRef& color, ui::ControlState state) {
  button.setBackgroundImage(imageWithColor(color), state);
}

ui::ImageRef UIButtonFillColor::imageWithColor(const ui::ColorRef& color) {
  const cg::Rect rect(0, 0, 1, 1);
  ui::graphicsBeginImageContextWithOptions(rect.size, false, 1);
  cg::ContextRef ctx = ui::graphicsGetCurrentContext();
  // Without a context or a colour nothing is filled, so the image from the non-opaque context
  // stays transparent.
  if (ctx && color) {
    ctx->setFillColor(color->CGColor());
    ctx->fillRect(rect);
  }
  ui::ImageRef image = ui::graphicsGetImageFromCurrentImageContext();
  ui::graphicsEndImageContext();
  return image;
}
