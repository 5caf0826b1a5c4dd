// ui::NavigationController shows a stack of controllers with a navigation bar on top: push
// slides a new screen in, pop (or the bar's back button) takes the top one away, each with the
// appearance callbacks of both screens and the delegate's will-show / did-show.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace ui {

class NavigationController;
using NavigationControllerRef = std::shared_ptr<NavigationController>;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewController(const NavigationControllerRef& nav,
                                                          const ViewControllerRef& controller, bool animated) {}
  virtual void navigationControllerDidShowViewController(const NavigationControllerRef& nav,
                                                         const ViewControllerRef& controller, bool animated) {}
};

class NavigationController : public ViewController {
 public:
  OBJC_CLASS(NavigationController)
  NavigationController() = default;
  // Call setRootViewController right after making one with make_shared (it needs a shared self).
  static NavigationControllerRef withRootViewController(const ViewControllerRef& root);
  void setRootViewController(const ViewControllerRef& root) { setViewControllers({root}, false); }

  const std::vector<ViewControllerRef>& viewControllers() const { return stack_; }
  void setViewControllers(std::vector<ViewControllerRef> controllers, bool animated);
  ViewControllerRef topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The top controller, or what it presents.
  ViewControllerRef visibleViewController() const;

  void pushViewController(const ViewControllerRef& controller, bool animated);
  ViewControllerRef popViewControllerAnimated(bool animated);
  std::vector<ViewControllerRef> popToRootViewControllerAnimated(bool animated);
  std::vector<ViewControllerRef> popToViewController(const ViewControllerRef& controller, bool animated);

  NavigationBarRef navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false) { toolbarHidden_ = hidden; }

  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NavigationControllerDelegate>& d) { delegate_ = d; }

  // Where the top controller's view goes: the whole view unless the bar is opaque and showing.
  cg::Rect contentFrame();

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  bool managesChildAppearance() const override { return true; }
  ViewControllerRef childViewControllerForStatusBarHidden() const override { return topViewController(); }
  ViewControllerRef childViewControllerForStatusBarStyle() const override { return topViewController(); }

 private:
  void install(const ViewControllerRef& controller);
  void transition(const ViewControllerRef& from, const ViewControllerRef& to, bool push, bool animated,
                  std::vector<ViewControllerRef> removed);
  bool shown() const;
  void syncBar();

  std::vector<ViewControllerRef> stack_;
  NavigationBarRef bar_;
  bool barHidden_ = false;
  bool toolbarHidden_ = true;
  bool transitioning_ = false;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace ui
