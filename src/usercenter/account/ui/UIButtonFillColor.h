// UIButton(FillColor): plain colour backgrounds per control state, made as 1 x 1 images so the
// button stretches them like any other background image.
#pragma once

#include "platform/ui/Button.h"

class UIButtonFillColor {
 public:
  // The button's background image for the state becomes imageWithColor of the colour.
  static void setBackgroundColor(ui::Button& button, const ui::ColorRef& color, ui::ControlState state);
  // A 1 x 1 point image (scale 1) filled with the colour; clear for no colour.
  static ui::ImageRef imageWithColor(const ui::ColorRef& color);
};
