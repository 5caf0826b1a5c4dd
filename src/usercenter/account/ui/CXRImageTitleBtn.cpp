#include "usercenter/account/ui/CXRImageTitleBtn.h"

void CXRImageTitleBtn::awakeFromNib() {
  ui::Button::awakeFromNib();
  // The image view has its frame only once the button has been laid out with its content.
  layoutIfNeeded();
  const cg::Size image = imageView()->frame().size;
  const cg::Size title = titleLabel()->intrinsicContentSize();
  setTitleEdgeInsets({0, -image.width, -5 - image.height, 0});
  setImageEdgeInsets({-5 - title.height, 0, 0, -title.width});
}

OBJC_REGISTER_NAMED(CXRImageTitleBtn, "CXRImageTitleBtn", "UIButton") {}
