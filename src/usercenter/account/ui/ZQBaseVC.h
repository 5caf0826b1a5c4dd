// ZQBaseVC is the base of the user-center SDK's screens, so they share one look: a bold black title
// in the navigation bar, a back button that pops (or closes the whole navigation when it is the
// root screen), and a keyboard that goes away on return or on a tap outside a field.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

class ZQBaseVC : public ui::ViewController, public ui::TextFieldDelegate {
 public:
  OBJC_CLASS(ZQBaseVC)
  // The tag of the title container SetBarTitleViewWithTitle puts on the navigation bar.
  static constexpr long kBarTitleViewTag = 10001;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Puts the text into the title label and makes the label the navigation item's title view (no
  // label before the view first appears, so the title view is cleared then).
  void setTitle(const std::string& title) override;

  // A title with a 20 x 20 image on its left, centred on the navigation bar.
  void SetBarTitleViewWithTitle(const std::string& title, const ui::ImageRef& image);
  void hiddenNavBar(bool hidden);
  void createLeftItem();
  void hiddenLeftBtn();
  // Back: the root screen closes the presented navigation controller, any other screen pops.
  virtual void popAction();
  // The same, calling `closed` once the screen has gone (a closing navigation controller has
  // left the screen that presented it).
  void popActionThen(std::function<void()> closed);
  // Dismisses the whole navigation this screen is in (every pushed screen with it); `closed`
  // runs once it has left the screen.
  void dismissNavigationThen(std::function<void()> closed);

  // Return resigns the field and inserts nothing.
  bool textField(const ui::TextFieldRef& textField, ns::Range range, const std::string& replacement) override;
  bool textFieldShouldBeginEditing(const ui::TextFieldRef& textField) override { return true; }
  // A tap outside a field ends editing in the whole view.
  void touchesBegan(const ui::TouchSet& touches, const ui::EventRef& event) override;

  std::shared_ptr<ui::Label> titlelable() const { return titlelable_; }
  void setTitlelable(std::shared_ptr<ui::Label> label) { titlelable_ = std::move(label); }

 private:
  std::shared_ptr<ui::Label> titlelable_;
};
