// ui::TabBarController holds several child controllers and shows one of them, the selected one,
// filling its view; selecting another swaps the views, with the appearance callbacks of both
// when the tab-bar controller is on screen. The bar of tab buttons itself is not drawn: nothing
// in the system shows one, and code that looks for the controller in front only needs the
// selection.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/ui/ViewController.h"

namespace ui {

class TabBarController;
using TabBarControllerRef = std::shared_ptr<TabBarController>;

class TabBarController : public ViewController {
 public:
  OBJC_CLASS(TabBarController)
  // The selected index while there are no controllers (the platform's NSNotFound).
  static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

  const std::vector<ViewControllerRef>& viewControllers() const { return controllers_; }
  // The controllers become the children; the selection stays on the controller selected before
  // when it is still among them, else moves to the first.
  void setViewControllers(std::vector<ViewControllerRef> controllers, bool animated = false);

  std::size_t selectedIndex() const { return selected_; }
  // An index past the end changes nothing.
  void setSelectedIndex(std::size_t index);
  ViewControllerRef selectedViewController() const;
  // A controller that is not one of the tabs changes nothing.
  void setSelectedViewController(const ViewControllerRef& controller);

  void loadView() override;
  void viewDidLayoutSubviews() override;
  ViewControllerRef childViewControllerForStatusBarHidden() const override { return selectedViewController(); }
  ViewControllerRef childViewControllerForStatusBarStyle() const override { return selectedViewController(); }

 private:
  // Puts the selected controller's view in this view, taking any other tab's view out.
  void showSelected();

  std::vector<ViewControllerRef> controllers_;
  std::size_t selected_ = NotFound;
};

}  // namespace ui
