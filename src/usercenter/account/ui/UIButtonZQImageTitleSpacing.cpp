/*
 * Computes matching image and title edge insets that move a button's image to one side of its
 * title with a gap. It works from the image view's frame size and the title's measured size.
 */
#include "usercenter/account/ui/UIButtonZQImageTitleSpacing.h"

#include "platform/core/TextValues.h"
#include "platform/system/Device.h"

cg::Size UIButtonZQImageTitleSpacing::titleSize(ui::Button& button) {
  auto label = button.titleLabel();
  if (ns::doubleValue(sys::Device::currentDevice()->systemVersion()) >= 8.0) return label->intrinsicContentSize();
  return label->frame().size;
}

void UIButtonZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(ui::Button& button, ZQButtonEdgeInsetsStyle style,
                                                                  double space) {
  const cg::Size image = button.imageView()->frame().size;
  const cg::Size title = titleSize(button);
  const double W = image.width, H = image.height;
  const double w = title.width, h = title.height;
  // Each of the two moves by half the gap, so together they are separated by the full space.
  // Example: in the Left style, a space of 10 shifts the image 5 points left and the title 5
  // points right.
  const double s = space / 2;
  ui::EdgeInsets imageInsets, titleInsets;
  switch (style) {
    case ZQButtonEdgeInsetsStyleTop:
      imageInsets = {-h - s, 0, 0, -w};
      titleInsets = {0, -W, -H - s, 0};
      break;
    case ZQButtonEdgeInsetsStyleLeft:
      imageInsets = {0, -s, 0, s};
      titleInsets = {0, s, 0, -s};
      break;
    case ZQButtonEdgeInsetsStyleBottom:
      imageInsets = {0, 0, -h - s, -w};
      titleInsets = {-H - s, -W, 0, 0};
      break;
    case ZQButtonEdgeInsetsStyleRight:
      // The image moves right by the title width plus half the gap, and the title moves left by
      // the image width plus half the gap, so the two swap sides.
      imageInsets = {0, w + s, 0, -w - s};
      titleInsets = {0, -W - s, 0, W + s};
      break;
  }
  button.setTitleEdgeInsets(titleInsets);
  button.setImageEdgeInsets(imageInsets);
}
