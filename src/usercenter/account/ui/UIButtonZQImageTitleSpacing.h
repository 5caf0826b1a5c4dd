// UIButton(ZQImageTitleSpacing): puts a button's image above, left of, below or right of its
// title with a given gap, by setting the image and title edge insets together.
#pragma once

#include "platform/ui/Button.h"

enum ZQButtonEdgeInsetsStyle : long {
  ZQButtonEdgeInsetsStyleTop = 0,     // image above the title
  ZQButtonEdgeInsetsStyleLeft = 1,    // image left of the title
  ZQButtonEdgeInsetsStyleBottom = 2,  // image below the title
  ZQButtonEdgeInsetsStyleRight = 3,   // image right of the title
};

class UIButtonZQImageTitleSpacing {
 public:
  // Insets from the image view's current frame size and the title's size (its label's intrinsic
  // size; the label's frame size on systems before 8.0); `space` points between the two. Any
  // other style clears both insets.
  static void layoutButtonWithEdgeInsetsStyle(ui::Button& button, ZQButtonEdgeInsetsStyle style, double space);

  // The title's size as the layout above measures it.
  static cg::Size titleSize(ui::Button& button);
};
