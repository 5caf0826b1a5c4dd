/*
 * Manages a stack of child view controllers shown one at a time beneath a navigation bar. Push,
 * pop and setViewControllers edit the stack first and resync the bar's items from each
 * controller's navigation item. Then, when on screen, they run an animated or instant transition;
 * otherwise they swap child views directly. The bar is created lazily, wired so its back button
 * pops, and placed by viewDidLayoutSubviews under the status bar, while contentFrame decides
 * whether a child sits beneath or below it. The controller's own appearance callbacks are
 * forwarded to the top child.
 */
#include "platform/ui/NavigationController.h"
#include "platform/ui/MainThread.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

NavigationControllerRef NavigationController::withRootViewController(const ViewControllerRef& root) {
  auto n = std::make_shared<NavigationController>();
  // A null root yields an empty stack.
  if (root) n->setRootViewController(root);
  return n;
}

NavigationBarRef NavigationController::navigationBar() {
  if (!bar_) {
    // Starts at the main screen's width; viewDidLayoutSubviews sets its final frame.
    bar_ = std::make_shared<NavigationBar>(cg::Rect(0, 0, Screen::mainScreen()->bounds().size.width, NavigationBar::kHeight));
    std::weak_ptr<NavigationController> weak = sharedFromThis<NavigationController>();
    // The back button pops animated. A weak reference avoids a cycle, because the controller owns
    // the bar that owns this action.
    bar_->setBackAction([weak] {
      if (auto nav = weak.lock()) nav->popViewControllerAnimated(true);
    });
    // Applies a hidden state set before the bar existed, then gives the bar the current stack.
    bar_->setHidden(barHidden_);
    syncBar();
  }
  return bar_;
}

void NavigationController::syncBar() {
  // Without a bar there is nothing to sync. Items are rebuilt in stack order, so the last
  // controller's item becomes the bar's top item.
  if (!bar_) return;
  std::vector<NavigationItemRef> items;
  for (auto& c : stack_) items.push_back(c->navigationItem());
  bar_->setItems(items);
}

bool NavigationController::shown() const {
  // Appearing counts as shown, so a push during the appear phase still runs a transition.
  return appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing;
}

ViewControllerRef NavigationController::visibleViewController() const {
  auto top = topViewController();
  if (!top) return nullptr;
  // A controller presented by the top child wins, then one presented by this controller, then the
  // top child. An empty stack gives null even when something is presented.
  if (auto p = top->presentedViewController()) return p;
  if (auto p = presentedViewController()) return p;
  return top;
}

void NavigationController::loadView() {
  // The root view fills the main screen and at first holds only the bar; install puts child views
  // below it.
  auto v = std::make_shared<View>(Screen::mainScreen()->bounds());
  v->setBackgroundColor(Color::whiteColor());
  setView(v);
  v->addSubview(navigationBar());
}

cg::Rect NavigationController::contentFrame() {
  cg::Rect b = view()->bounds();
  auto top = topViewController();
  bool barShown = !barHidden_ && bar_ && !bar_->isHidden();
  // Content goes under the bar only when the bar is translucent and the top child extends its
  // layout to the top edge.
  bool under = bar_ && bar_->isTranslucent() && top && (top->edgesForExtendedLayout() & RectEdgeTop);
  if (barShown && !under) {
    // Otherwise content starts at the bar's bottom. A bar at y 20 with height 44 in a 480-high
    // view gives content from y 64 with height 416, clamped at zero.
    double y = bar_->frame().maxY();
    return cg::Rect(b.origin.x, y, b.size.width, std::max(0.0, b.size.height - y));
  }
  return b;
}

void NavigationController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  if (!isViewLoaded()) return;
  ViewRef v = view();
  // The bar sits under the status bar when the controller's view starts at the top of the screen.
  double statusBar = 0;
  if (auto w = v->window()) {
    cg::Point origin = v->convertPointToView({0, 0}, nullptr);
    // Only then is the status bar height used as the bar's y; a view placed lower keeps the bar at
    // 0.
    if (origin.y <= 0) statusBar = Application::sharedApplication()->statusBarFrame().size.height;
  }
  // Calling navigationBar() here creates the bar if it was never requested.
  navigationBar()->setFrame(cg::Rect(0, statusBar, v->bounds().size.width, NavigationBar::kHeight));
  // During a transition the animation owns the child frames, so they are not reset here. Otherwise
  // the top child is resized only if its view is actually in this view.
  if (!transitioning_)
    if (auto top = topViewController(); top && top->isViewLoaded() && top->view()->superview() == v)
      top->view()->setFrame(contentFrame());
}

void NavigationController::install(const ViewControllerRef& c) {
  if (!c) return;
  ViewRef v = view();
  ViewRef cv = c->view();
  // Frame and flexible mask are reset on every install. The view is inserted only if it is not
  // already a child, and then below the bar so the bar stays on top.
  cv->setFrame(contentFrame());
  cv->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  if (cv->superview() != v) v->insertSubviewBelow(cv, navigationBar());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
  barHidden_ = hidden;
  // Before the bar exists only the flag is stored, and navigationBar() applies it on creation. The
  // relayout recomputes the content frame.
  if (bar_) bar_->setHidden(hidden);
  if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (auto top = topViewController()) {
    // The top child is installed before its appearance begins, so its view is in place when the
    // transition starts.
    install(top);
    top->beginAppearanceTransition(true, animated);
  }
}

void NavigationController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (auto top = topViewController()) top->endAppearanceTransition();
}

void NavigationController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (auto top = topViewController()) top->beginAppearanceTransition(false, animated);
}

void NavigationController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  if (auto top = topViewController()) top->endAppearanceTransition();
}

void NavigationController::setViewControllers(std::vector<ViewControllerRef> controllers, bool animated) {
  // Null entries are dropped first, so they never reach the stack.
  controllers.erase(std::remove(controllers.begin(), controllers.end(), nullptr), controllers.end());
  auto self = sharedFromThis<NavigationController>();
  ViewControllerRef oldTop = topViewController();
  std::vector<ViewControllerRef> removed;
  // Controllers missing from the new list are told they are leaving. Their views and parent links
  // are cleaned up below or in the transition's completion.
  for (auto& c : stack_)
    if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
      c->willMoveToParentViewController(nullptr);
      removed.push_back(c);
    }
  for (auto& c : controllers)
    if (c->parentViewController() != self) addChildViewController(c);
  stack_ = std::move(controllers);
  syncBar();
  ViewControllerRef newTop = topViewController();
  // An animated swap is needed only when on screen with a changed top; the transition detaches the
  // dropped controllers when it completes.
  if (shown() && isViewLoaded() && oldTop != newTop) {
    transition(oldTop, newTop, true, animated, removed);
    return;
  }
  // Off screen, or with an unchanged top, dropped views are removed only if still in this view,
  // and the controllers are detached at once.
  for (auto& c : removed) {
    if (c->isViewLoaded() && c->view()->superview() == viewIfLoaded()) c->view()->removeFromSuperview();
    c->removeFromParentViewController();
  }
  if (isViewLoaded() && newTop) install(newTop);
  // Each controller in the new stack, old or new, is told it moved to this parent.
  for (auto& c : stack_) c->didMoveToParentViewController(self);
}

void NavigationController::pushViewController(const ViewControllerRef& c, bool animated) {
  UI_ASSERT_MAIN();
  if (!c) return;
  // Pushing an instance already in the stack only logs a message and changes nothing.
  if (std::find(stack_.begin(), stack_.end(), c) != stack_.end()) {
    ns::Log("Pushing the same view controller instance more than once is not supported (%@)", c->description());
    return;
  }
  auto self = sharedFromThis<NavigationController>();
  ViewControllerRef from = topViewController();
  addChildViewController(c);
  stack_.push_back(c);
  // The bar is updated before the transition, so the new title and back button are laid out
  // already.
  syncBar();
  if (shown() && isViewLoaded()) {
    transition(from, c, true, animated, {});
    return;
  }
  // Off screen, the previous top's view is just removed and the new one installed, with no
  // appearance callbacks.
  if (isViewLoaded()) {
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    install(c);
  }
  c->didMoveToParentViewController(self);
}

ViewControllerRef NavigationController::popViewControllerAnimated(bool animated) {
  UI_ASSERT_MAIN();
  // The root is never popped; with one controller or none, the result is null.
  if (stack_.size() <= 1) return nullptr;
  ViewControllerRef c = stack_.back();
  c->willMoveToParentViewController(nullptr);
  stack_.pop_back();
  syncBar();
  ViewControllerRef to = topViewController();
  if (shown() && isViewLoaded()) {
    // The popped controller is passed as removed, so the transition detaches it from this parent
    // on completion.
    transition(c, to, false, animated, {c});
  } else {
    if (c->isViewLoaded() && c->view()->superview() == viewIfLoaded()) c->view()->removeFromSuperview();
    c->removeFromParentViewController();
    if (isViewLoaded()) install(to);
  }
  return c;
}

std::vector<ViewControllerRef> NavigationController::popToViewController(const ViewControllerRef& target, bool animated) {
  auto it = std::find(stack_.begin(), stack_.end(), target);
  // Nothing happens, and the result is empty, when the target is not in the stack or is already on
  // top.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  // Copies everything above the target: in [A, B, C, D], popping to B returns [C, D], and the
  // transition runs from D straight to B.
  std::vector<ViewControllerRef> removed(it + 1, stack_.end());
  ViewControllerRef from = stack_.back();
  for (auto& c : removed) c->willMoveToParentViewController(nullptr);
  stack_.erase(it + 1, stack_.end());
  syncBar();
  if (shown() && isViewLoaded()) {
    transition(from, target, false, animated, removed);
  } else {
    for (auto& c : removed) {
      if (c->isViewLoaded() && c->view()->superview() == viewIfLoaded()) c->view()->removeFromSuperview();
      c->removeFromParentViewController();
    }
    if (isViewLoaded()) install(target);
  }
  return removed;
}

std::vector<ViewControllerRef> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  // On an empty stack the result is empty; otherwise this pops to the first controller.
  return popToViewController(stack_.front(), animated);
}

void NavigationController::transition(const ViewControllerRef& from, const ViewControllerRef& to, bool push,
                                      bool animated, std::vector<ViewControllerRef> removed) {
  auto self = sharedFromThis<NavigationController>();
  if (auto d = delegate_.lock()) d->navigationControllerWillShowViewController(self, to, animated);
  ViewRef container = view();
  // viewDidLayoutSubviews leaves child frames alone until the completion clears this flag.
  transitioning_ = true;
  if (to) {
    to->setMovingInternal(push, false);
    install(to);
    // On a pop, the revealed view goes beneath the outgoing one, so the outgoing view slides off
    // over it.
    if (!push && from && from->isViewLoaded() && from->view()->superview() == container)
      container->insertSubviewBelow(to->view(), from->view());
  }
  // The outgoing controller is marked as moving from its parent only on a pop; the incoming one as
  // moving to its parent only on a push.
  if (from) from->setMovingInternal(false, !push);
  // No appearance callbacks are sent when from and to are the same controller.
  if (from && from != to) from->beginAppearanceTransition(false, animated);
  if (to && from != to) to->beginAppearanceTransition(true, animated);
  double width = container->bounds().size.width;
  cg::Rect target = contentFrame();
  ViewRef fromView = from && from->isViewLoaded() ? from->view() : nullptr;
  ViewRef toView = to ? to->view() : nullptr;
  if (animated && toView) {
    // A pushed view starts one full width to the right; a revealed view starts a third of the
    // width to the left. At width 320, a push starts at x 320 and a pop at about -106.7.
    cg::Rect start = target.offsetBy(push ? width : -width / 3, 0);
    toView->setFrame(start);
  }
  View::animateWithDuration(
      animated ? 0.35 : 0, 0, ViewAnimationOptionCurveEaseInOut,
      [=] {
        // With animation off the duration is 0 and this block changes nothing; the completion
        // still sets the final frame.
        if (!animated) return;
        if (toView) toView->setFrame(target);
        // The outgoing view moves a third of the width left on a push, or a full width off to the
        // right on a pop.
        if (fromView) fromView->setFrame(fromView->frame().offsetBy(push ? -width / 3 : width, 0));
      },
      [self, from, to, push, animated, removed, fromView, target](bool) {
        // Completion order: clear the flag, drop the old view if it is still here, pin the new
        // frame, end appearance, clear moving flags, detach removed controllers, then tell the
        // delegate.
        self->transitioning_ = false;
        if (fromView && from != to && fromView->superview() == self->viewIfLoaded()) fromView->removeFromSuperview();
        if (to && to->isViewLoaded()) to->view()->setFrame(target);
        if (from && from != to) from->endAppearanceTransition();
        if (to && from != to) to->endAppearanceTransition();
        if (from) from->setMovingInternal(false, false);
        if (to) to->setMovingInternal(false, false);
        for (auto& c : removed) c->removeFromParentViewController();
        // Only a push announces the move to the parent here; removed controllers were detached
        // just above.
        if (push && to) to->didMoveToParentViewController(self);
        if (auto d = self->delegate_.lock()) d->navigationControllerDidShowViewController(self, to, animated);
      });
}

// The navigationBar getter may create the bar on first access, which is why it casts away const.
OBJC_REGISTER_NAMED(NavigationController, "UINavigationController", "UIViewController") {
  cls.property("navigationBar", "@\"UINavigationBar\"", [](const NavigationController& n) {
    return ns::Value(std::static_pointer_cast<objc::Object>(const_cast<NavigationController&>(n).navigationBar()));
  });
  cls.property("topViewController", "@\"UIViewController\"", [](const NavigationController& n) {
    return ns::Value(std::static_pointer_cast<objc::Object>(n.topViewController()));
  });
}

}  // namespace ui
