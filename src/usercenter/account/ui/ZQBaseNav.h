// ZQBaseNav is the navigation controller the login window and the pay centre are presented in: a
// white bar, black bar-button titles, and rotation answered by the screen on top.
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

class ZQBaseNav : public ui::NavigationController {
 public:
  OBJC_CLASS(ZQBaseNav)
  static std::shared_ptr<ZQBaseNav> withRootViewController(const ui::ViewControllerRef& root);

  void viewDidLoad() override;
  // Bar-button titles of the whole application black, this bar's tint white.
  void initView();

  bool shouldAutorotate() const override;
  ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;
  ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;

  std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }
  void setTitleLabel(std::shared_ptr<ui::Label> label) { titleLabel_ = std::move(label); }

 private:
  std::shared_ptr<ui::Label> titleLabel_;
};
