// UIBarButtonItem(Extension): a bar button item made of a custom button with normal and
// highlighted background artwork, the way the user-center screens build their bar buttons.
#pragma once

#include <string>

#include "platform/ui/NavigationBar.h"

class UIBarButtonItemExtension {
 public:
  // A custom-type button sending `action` to `target` on touch-up-inside, with the images named
  // `image` and `highImage` as its normal and highlighted backgrounds, sized to `size` or, when
  // its width is 0, to its current background image; returned as a new item's custom view.
  static ui::BarButtonItemRef itemWithTarget(const objc::ObjectRef& target, const std::string& action,
                                             const std::string& image, const std::string& highImage, cg::Size size);
};
