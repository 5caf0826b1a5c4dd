// The indicator HUD's button: a pill with a 1-point border in its title colour, tinted while
// pressed. Without an action it takes no space (its size is 0 x 0), so a HUD without a button
// lays out as if it had none.
#pragma once

#include "platform/ui/Button.h"

class sd_QVProgressHUDRoundedButton : public ui::Button {
 public:
  OBJC_CLASS(sd_QVProgressHUDRoundedButton)
  sd_QVProgressHUDRoundedButton() : sd_QVProgressHUDRoundedButton(cg::Rect()) {}
  explicit sd_QVProgressHUDRoundedButton(const cg::Rect& frame);

  // The title colour, also the border's colour.
  void setTitleColor(const ui::ColorRef& color, ui::ControlState state);
  void setHighlighted(bool highlighted) override;
  void layoutSubviews() override;
  cg::Size intrinsicContentSize() const override;
};
