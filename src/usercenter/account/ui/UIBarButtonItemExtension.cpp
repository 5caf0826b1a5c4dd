/*
 * Builds a bar button item whose custom view is a button with normal and highlighted background
 * images. The button is sized explicitly or by its artwork.
 */
#include "usercenter/account/ui/UIBarButtonItemExtension.h"

#include "platform/ui/ImageNamed.h"

ui::BarButtonItemRef UIBarButtonItemExtension::itemWithTarget(const objc::ObjectRef& target, const std::string& action,
                                                              const std::string& image, const std::string& highImage,
                                                              cg::Size size) {
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button->addTarget(target, action, ui::ControlEventTouchUpInside);
  button->setBackgroundImage(ui::imageNamed(image), ui::ControlStateNormal);
  button->setBackgroundImage(ui::imageNamed(highImage), ui::ControlStateHighlighted);
  cg::Size buttonSize = size;
  // Only a zero width switches to image sizing, and then the given height is ignored as well. A
  // missing image gives a zero size.
  if (size.width == 0) {
    auto current = button->currentBackgroundImage();
    buttonSize = current ? current->size() : cg::Size{};
  }
  cg::Rect frame = button->frame();
  frame.size = buttonSize;
  button->setFrame(frame);
  return ui::BarButtonItem::itemWithCustomView(button);
}
