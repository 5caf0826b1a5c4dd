/*
 * Keeps an ordered list of child controllers and a selected index, and shows only the selected
 * child's view inside its own. setViewControllers reconciles parent-child links, detaching
 * children that left and adopting new ones, then fixes the selection. showSelected puts the
 * selected view in place and takes the others out. It runs after every selection change and again
 * from loadView, because the selection may be set before the container view exists.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"

namespace ui {

void TabBarController::setViewControllers(std::vector<ViewControllerRef> controllers, bool) {
  UI_ASSERT_MAIN();
  // Null entries are dropped, so every stored controller can be dereferenced without checks.
  controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
  // The old selection is read before controllers_ is replaced, so it can be looked up in the new
  // list.
  ViewControllerRef previous = selectedViewController();
  auto self = sharedFromThis<TabBarController>();
  // Controllers absent from the new list get willMove(nullptr), lose their view if it sits in this
  // view, and are removed as children.
  for (auto& c : controllers_)
    if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
      c->willMoveToParentViewController(nullptr);
      if (c->isViewLoaded() && c->view()->superview() == viewIfLoaded()) c->view()->removeFromSuperview();
      c->removeFromParentViewController();
    }
  // Only controllers not yet parented here are added, so kept children and repeated entries are
  // not added twice.
  for (auto& c : controllers)
    if (c->parentViewController() != self) {
      addChildViewController(c);
      c->didMoveToParentViewController(self);
    }
  controllers_ = std::move(controllers);
  auto kept = std::find(controllers_.begin(), controllers_.end(), previous);
  // For example, a previously selected controller now at index 2 keeps the selection at 2; if it
  // is gone the first tab is chosen, or NotFound for an empty list.
  if (previous && kept != controllers_.end()) selected_ = static_cast<std::size_t>(kept - controllers_.begin());
  else selected_ = controllers_.empty() ? NotFound : 0;
  showSelected();
}

void TabBarController::setSelectedIndex(std::size_t index) {
  UI_ASSERT_MAIN();
  // Both an out-of-range index, NotFound included, and the current index return early, so no view
  // swap happens.
  if (index >= controllers_.size() || index == selected_) return;
  selected_ = index;
  showSelected();
}

ViewControllerRef TabBarController::selectedViewController() const {
  return selected_ < controllers_.size() ? controllers_[selected_] : nullptr;
}

void TabBarController::setSelectedViewController(const ViewControllerRef& controller) {
  auto it = std::find(controllers_.begin(), controllers_.end(), controller);
  // A null controller or one not among the tabs leaves the selection unchanged.
  if (controller && it != controllers_.end()) setSelectedIndex(static_cast<std::size_t>(it - controllers_.begin()));
}

void TabBarController::loadView() {
  // The container spans the main screen; showSelected then inserts the tab chosen before the view
  // existed.
  auto v = std::make_shared<View>(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::whiteColor());
  setView(v);
  showSelected();
}

void TabBarController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // Keeps the selected child's view filling the container after each layout pass, but only while
  // it is actually in this view.
  if (auto c = selectedViewController(); c && c->isViewLoaded() && c->view()->superview() == viewIfLoaded())
    c->view()->setFrame(view()->bounds());
}

void TabBarController::showSelected() {
  ViewRef container = viewIfLoaded();
  // Without a loaded container there is nothing to place into; loadView calls this again.
  if (!container) return;
  ViewControllerRef selected = selectedViewController();
  // Views leaving or joining a view on screen tell their controllers (they appear or disappear).
  for (auto& c : controllers_)
    if (c != selected && c->isViewLoaded() && c->view()->superview() == container) c->view()->removeFromSuperview();
  if (!selected) return;
  // Asking for the view loads the child's view if needed.
  ViewRef v = selected->view();
  v->setFrame(container->bounds());
  // The flexible width and height masks let the child follow later size changes of the container.
  v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  if (v->superview() != container) container->addSubview(v);
}

OBJC_REGISTER_NAMED(TabBarController, "UITabBarController", "UIViewController") {
  // Only the selection is exposed to the runtime, as a read-only property.
  cls.property("selectedViewController", "@\"UIViewController\"", [](const TabBarController& t) {
    return ns::Value(std::static_pointer_cast<objc::Object>(t.selectedViewController()));
  });
}

}  // namespace ui
