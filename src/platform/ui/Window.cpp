/*
 * Keeps a process-wide list of windows and runs the deferred pass that lays out every shown window
 * and then draws the views marked for display. Windows join the list lazily, the first time their
 * level, key status, root controller or visibility is set. Showing a window stamps its show order,
 * puts the root controller's view in place with paired appearance transitions and posts a
 * notification; hiding it hands key status to another shown window. Touch events go first to the
 * gesture recognisers collected along the touched view's ancestors, then to the touched views,
 * possibly held back while a recogniser decides.
 */
#include "platform/ui/Window.h"
#include "platform/ui/MainThread.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {
// Shared by every window: order counts shows, layoutScheduled stops a second queued pass, and
// inPass with dirtiedInPass turn a layout request made during a pass into another round of that
// pass.
struct WindowRegistry {
  std::vector<std::weak_ptr<Window>> windows;
  unsigned long order = 0;
  bool layoutScheduled = false;
  bool inPass = false;
  bool dirtiedInPass = false;
};

WindowRegistry& windowRegistry() {
  // Never deleted, so the registry is still usable from destructors that run at exit.
  static WindowRegistry* r = new WindowRegistry;
  return *r;
}
}  // namespace

namespace detail {

std::vector<WindowRef> liveWindows() {
  auto& list = windowRegistry().windows;
  std::vector<WindowRef> out;
  // One sweep both collects the windows still alive, in registration order, and drops the expired
  // entries from the list.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const std::weak_ptr<Window>& w) {
               auto s = w.lock();
               if (s) out.push_back(s);
               return !s;
             }),
             list.end());
  return out;
}

void scheduleLayoutPass() {
  WindowRegistry& r = windowRegistry();
  // A request during a pass must not queue a second pass; marking the pass dirty makes the running
  // loop take another round instead.
  if (r.inPass) {
    r.dirtiedInPass = true;
    return;
  }
  // Requests made off the main thread queue nothing and are not remembered.
  if (r.layoutScheduled || !ns::RunLoop::isMainThread()) return;
  r.layoutScheduled = true;
  ns::RunLoop::main()->perform([] { runLayoutPass(); });
}

void runLayoutPass() {
  WindowRegistry& r = windowRegistry();
  if (r.inPass) return;
  // Cleared before the work starts, so a request arriving after this pass ends queues a fresh one.
  r.layoutScheduled = false;
  r.inPass = true;
  // Layout may ask for more layout; a few rounds settle it, and a layout that never settles
  // (a view that keeps changing itself) is cut off rather than spinning the main loop.
  for (int round = 0; round < 8; ++round) {
    r.dirtiedInPass = false;
    for (auto& w : liveWindows())
      if (!w->isHidden()) w->layoutIfNeeded();
    if (!r.dirtiedInPass) break;
    // Reached only when the eighth round (index 7) still dirtied layout, so the message reports 8.
    if (round == 7) ns::Log("Layout did not settle after %d rounds; the rest waits for the next change", round + 1);
  }
  // Then the views marked for display draw, as the screen would show them. Nothing keeps what
  // they draw (rendering draws afresh); what matters is that a view on screen gets its drawRect.
  for (auto& w : liveWindows())
    if (!w->isHidden()) displayMarkedViews(w);
  r.inPass = false;
}

void displayMarkedViews(const ViewRef& view) {
  if (view->isHidden()) return;
  if (view->layer()->needsDisplay()) {
    view->layer()->displayIfNeeded();
    cg::Size size = view->bounds().size;
    // A zero-sized view still has its layer displayed and its subviews visited, but gets no
    // drawing context.
    if (size.width > 0 && size.height > 0) {
      graphicsBeginImageContextWithOptions(size, false, 1);
      if (auto ctx = graphicsGetCurrentContext()) view->drawLayerInContext(*view->layer(), ctx);
      graphicsEndImageContext();
    }
  }
  // Iterates a copy, so a drawRect that adds or removes subviews cannot disturb the walk.
  for (auto& sub : std::vector<ViewRef>(view->subviews())) displayMarkedViews(sub);
}

}  // namespace detail

Window::Window() : Window(cg::Rect()) {}

Window::Window(const cg::Rect& frame) : View(frame) {
  // Hides through the layer rather than Window::setHidden, so construction registers nothing and
  // posts no notification.
  layer()->setHidden(true);  // windows start hidden
  screen_ = Screen::mainScreen();
}

// A window whose screen was set to null falls back to the main screen.
EdgeInsets Window::safeAreaInsets() const { return (screen_ ? screen_ : Screen::mainScreen())->safeAreaInsets(); }

Window::~Window() = default;

void Window::registerWindow() {
  if (registered_) return;
  registered_ = true;
  windowRegistry().windows.push_back(sharedFromThis<Window>());
}

void Window::setWindowLevel(WindowLevel level) {
  registerWindow();
  level_ = level;
}

bool Window::isKeyWindow() const { return Application::sharedApplication()->platformKeyWindow().get() == this; }

void Window::makeKeyWindow() {
  registerWindow();
  auto app = Application::sharedApplication();
  auto self = sharedFromThis<Window>();
  auto old = app->platformKeyWindow();
  if (old == self) return;
  // The new key is recorded before the old one resigns, so the old window's resignKeyWindow and
  // the observers of the resign notification already see the new key.
  app->setKeyWindowInternal(self);
  if (old) {
    old->resignKeyWindow();
    ns::NotificationCenter::defaultCenter().postNotificationName(UIWindowDidResignKeyNotification, old);
  }
  becomeKeyWindow();
  ns::NotificationCenter::defaultCenter().postNotificationName(UIWindowDidBecomeKeyNotification, self);
  detail::firstResponderChanged();
}

void Window::makeKeyAndVisible() {
  UI_ASSERT_MAIN();
  makeKeyWindow();
  setHidden(false);
}

void Window::becomeKeyWindow() {}
void Window::resignKeyWindow() {}

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
  UI_ASSERT_MAIN();
  registerWindow();
  if (controller == root_) return;
  auto old = root_;
  if (old) {
    if (rootVisible_) old->beginAppearanceTransition(false, false);
    // The old view is removed only if it still sits in this window; one moved elsewhere is left
    // there.
    if (old->isViewLoaded() && old->view()->superview().get() == this) old->view()->removeFromSuperview();
    if (rootVisible_) old->endAppearanceTransition();
    rootVisible_ = false;
  }
  root_ = controller;
  // The root's view loads when the window is (or becomes) visible.
  if (!isHidden()) updateRootAppearance(true);
}

void Window::updateRootAppearance(bool visible) {
  if (!root_) return;
  if (visible) {
    ViewRef v = root_->view();
    // On first showing, the root view is sized to the bounds, made to stretch with them and
    // inserted at index 0, behind any other subviews; the transition wraps the insertion.
    if (v->superview().get() != this) {
      v->setFrame(bounds());
      v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
      if (!rootVisible_) root_->beginAppearanceTransition(true, false);
      insertSubviewAtIndex(v, 0);
      if (!rootVisible_) {
        rootVisible_ = true;
        root_->endAppearanceTransition();
      }
      return;
    }
    // The view is already in place (the window was hidden and shown again), so only the appearance
    // transition runs.
    if (!rootVisible_) {
      root_->beginAppearanceTransition(true, false);
      rootVisible_ = true;
      root_->endAppearanceTransition();
    }
  } else if (rootVisible_) {
    root_->beginAppearanceTransition(false, false);
    rootVisible_ = false;
    root_->endAppearanceTransition();
  }
}

void Window::setHidden(bool hidden) {
  registerWindow();
  if (hidden == isHidden()) return;
  // Holds a strong reference so the window stays alive while observers of its notifications run.
  auto self = sharedFromThis<Window>();
  View::setHidden(hidden);
  auto& center = ns::NotificationCenter::defaultCenter();
  if (!hidden) {
    // Each show takes the next number: windows shown first and second get 1 and 2, and showing the
    // first again gives it 3.
    order_ = ++windowRegistry().order;
    updateRootAppearance(true);
    setNeedsLayout();
    center.postNotificationName(UIWindowDidBecomeVisibleNotification, self);
  } else {
    auto app = Application::sharedApplication();
    if (app->platformKeyWindow() == self) {
      // The key status passes to the frontmost window still shown.
      WindowRef next;
      // The last shown window in the application's list wins; if none is shown, the key window
      // stays as it is.
      for (auto& w : app->windows())
        if (w != self && !w->isHidden()) next = w;
      if (next) next->makeKeyWindow();
    }
    updateRootAppearance(false);
    center.postNotificationName(UIWindowDidBecomeHiddenNotification, self);
  }
  detail::firstResponderChanged();
}

void Window::setFrame(const cg::Rect& frame) {
  View::setFrame(frame);
  setNeedsLayout();
}

void Window::setBounds(const cg::Rect& bounds) {
  View::setBounds(bounds);
  setNeedsLayout();
}

void Window::layoutSubviews() {
  View::layoutSubviews();
  // Keeps the root view exactly over the bounds, whatever autoresizing made of it.
  if (root_ && root_->isViewLoaded() && root_->view()->superview().get() == this) root_->view()->setFrame(bounds());
}

ResponderRef Window::nextResponder() const { return Application::sharedApplication(); }

void Window::sendEvent(const EventRef& event) {
  UI_ASSERT_MAIN();
  if (!event) return;
  auto self = sharedFromThis<Window>();
  TouchSet mine = event->touchesForWindow(self);
  if (mine.empty()) return;

  // Recognisers attached to the touched view and its ancestors join a touch when it goes down.
  for (auto& t : mine) {
    if (t->phase() != TouchPhase::Began) continue;
    // Walks from the touched view up to this window, not past it; a delegate can keep a recogniser
    // out of a touch.
    for (ViewRef v = t->view(); v; v = v->superview()) {
      for (auto& r : v->gestureRecognizers()) {
        if (!r->isEnabled()) continue;
        if (auto d = r->delegate(); d && !d->gestureRecognizerShouldReceiveTouch(*r, t)) continue;
        t->addGestureRecognizer(r);
        r->trackTouch(t);
      }
      if (v.get() == this) break;
    }
  }

  // Recognisers see the touches first.
  std::vector<GestureRecognizerRef> recognizers;
  for (auto& t : mine)
    for (auto& r : t->gestureRecognizers())
      if (std::find(recognizers.begin(), recognizers.end(), r) == recognizers.end()) recognizers.push_back(r);
  for (auto& r : recognizers) {
    TouchSet began, moved, ended, cancelled;
    for (auto& t : mine) {
      auto rs = t->gestureRecognizers();
      if (std::find(rs.begin(), rs.end(), r) == rs.end()) continue;
      switch (t->phase()) {
        case TouchPhase::Began: began.push_back(t); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: moved.push_back(t); break;
        case TouchPhase::Ended: ended.push_back(t); break;
        case TouchPhase::Cancelled: cancelled.push_back(t); break;
      }
    }
    // An inactive recogniser gets no phase callbacks but is still reset at the end.
    if (!r->isActive()) continue;
    if (!began.empty()) r->touchesBegan(began, event);
    // Activity is checked again after each phase, since handling one phase can end the recogniser.
    if (!moved.empty() && r->isActive()) r->touchesMoved(moved, event);
    if (!ended.empty() && r->isActive()) r->touchesEnded(ended, event);
    if (!cancelled.empty() && r->isActive()) r->touchesCancelled(cancelled, event);
  }

  auto deliver = [&](const TouchRef& t, TouchPhase phase, const EventRef& e) {
    ViewRef v = t->view();
    if (!v) return;
    switch (phase) {
      case TouchPhase::Began:
        // Later phases reach the view only if Began did, so a view never sees moves or an end
        // without a start.
        t->deliveredBeganToView = true;
        v->touchesBegan({t}, e);
        break;
      case TouchPhase::Moved:
      case TouchPhase::Stationary:
        if (t->deliveredBeganToView) v->touchesMoved({t}, e);
        break;
      case TouchPhase::Ended:
        if (t->deliveredBeganToView) v->touchesEnded({t}, e);
        break;
      case TouchPhase::Cancelled:
        if (t->deliveredBeganToView) v->touchesCancelled({t}, e);
        break;
    }
  };
  auto delaying = [](const TouchRef& t) {
    for (auto& r : t->gestureRecognizers())
      if (r->delaysTouchesBegan() && r->state() == GestureRecognizerState::Possible) return true;
    return false;
  };

  // Then the touched views, unless a recogniser took the touch or is holding it back.
  for (auto& t : mine) {
    if (t->cancelledForView) continue;
    // Example: a recogniser delaying Began is Possible, so Began and then Moved are queued; once
    // it fails, the next event is appended and the whole queue is delivered in order. Cancelled is
    // never queued.
    bool hold = delaying(t) && t->phase() != TouchPhase::Cancelled;
    if (hold || (!t->delayedForView.empty() && t->phase() != TouchPhase::Cancelled)) {
      t->delayedForView.emplace_back(t->phase(), event);
      if (!hold) {
        // Clearing after the move leaves the queue in a known empty state.
        auto queued = std::move(t->delayedForView);
        t->delayedForView.clear();
        for (auto& [phase, e] : queued) deliver(t, phase, e);
      }
      continue;
    }
    // A cancelled touch drops anything still queued and is delivered at once, reaching the view
    // only if Began did.
    if (t->phase() == TouchPhase::Cancelled) t->delayedForView.clear();
    deliver(t, t->phase(), event);
  }

  // Touches that are up leave their recognisers; finished recognisers start over.
  for (auto& t : mine) {
    if (t->phase() != TouchPhase::Ended && t->phase() != TouchPhase::Cancelled) continue;
    // Touches are untracked only after the views have seen their last phase.
    for (auto& r : t->gestureRecognizers()) r->untrackTouch(t);
  }
  for (auto& r : recognizers) r->resetIfFinished();
}

OBJC_REGISTER_NAMED(Window, "UIWindow", "UIView") {
  cls.property("windowLevel", "d", [](const Window& w) { return ns::Value(w.windowLevel()); },
               [](Window& w, const ns::Value& v) {
                 // Non-number values are refused before the window is touched.
                 if (!v.number()) return objc::SetFailure::WrongKind;
                 w.setWindowLevel(v.number()->doubleValue());
                 return objc::SetFailure::None;
               });
  cls.property("keyWindow", "B", [](const Window& w) { return ns::Value(w.isKeyWindow()); });
  cls.property("rootViewController", "@\"UIViewController\"",
               [](const Window& w) { return ns::Value(std::static_pointer_cast<objc::Object>(w.rootViewController())); },
               [](Window& w, const ns::Value& v) {
                 auto c = std::dynamic_pointer_cast<ViewController>(v.object());
                 // Nil is accepted and clears the root controller; any other non-controller object
                 // is refused.
                 if (!c && !v.isNil()) return objc::SetFailure::WrongKind;
                 w.setRootViewController(c);
                 return objc::SetFailure::None;
               });
}

}  // namespace ui
