// CXRImageTitleBtn is the layout files' button with its image above its title, 5 points apart
// each way, as the user-center screens' icon buttons show them.
#pragma once

#include "platform/ui/Button.h"

class CXRImageTitleBtn : public ui::Button {
 public:
  OBJC_CLASS(CXRImageTitleBtn)
  CXRImageTitleBtn() : CXRImageTitleBtn(cg::Rect()) {}
  explicit CXRImageTitleBtn(const cg::Rect& frame) : ui::Button(frame, ui::ButtonType::Custom) {}

  // Once loaded: title insets (0, -W, -5 - H, 0), image insets (-5 - h, 0, 0, -w), with W x H the
  // image view's frame size and w x h the title label's intrinsic size.
  void awakeFromNib() override;
};
