/*
 * Implements a screen's controller. It builds the view lazily from a storyboard scene, then a nib,
 * then a plain screen-sized view. It keeps parent/child links and runs the four-state appearance
 * cycle, forwarding it to children whose views sit inside its own. Presentation and dismissal pair
 * a begin and an end appearance transition around an animation. The end of a presentation is
 * stored in afterPresentation_ so a dismissal that arrives first can run it. A full-screen
 * presentation takes the presenter's view out of its superview and records its neighbours so
 * dismissal can put it back.
 */
#include "platform/ui/ViewController.h"
#include "platform/ui/MainThread.h"

#include <algorithm>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace ui {

ViewController::ViewController() = default;

ViewController::ViewController(std::string nibName, std::shared_ptr<ns::Bundle> bundle)
    : nibName_(std::move(nibName)), nibBundle_(std::move(bundle)) {}

ViewController::~ViewController() {
  if (view_ && view_->viewController().get() == nullptr) view_->setViewController(nullptr);
}

// Builds the view on first access. An overriding loadView may leave view_ unset, so a screen-sized
// plain view takes its place before viewDidLoad runs. viewDidLoad runs once per load, because
// later calls find view_ set.
ViewRef ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::mainScreen()->bounds()));
    viewDidLoad();
  }
  return view_;
}

// Detaches the old view before linking the new one, so a replaced view never keeps pointing at
// this controller. Setting the same view again keeps its link, and null just drops the view.
void ViewController::setView(const ViewRef& view) {
  if (view_ && view_ != view) view_->setViewController(nullptr);
  view_ = view;
  if (view_) view_->setViewController(sharedFromThis<ViewController>());
}

// Tries in order the storyboard scene (which needs both a storyboard and an identifier), a nib by
// explicit name or named after the class, and finally a plain view of the screen's bounds.
void ViewController::loadView() {
  if (storyboard_ && !storyboardIdentifier_.empty() &&
      storyboard_->loadViewOfController(sharedFromThis<ViewController>(), storyboardIdentifier_))
    return;
  std::string name = nibName_;
  auto bundle = nibBundle_ ? nibBundle_ : ns::Bundle::mainBundle();
  // Without a nib name, a nib named after the class is used when the bundle has one.
  if (name.empty() && bundle && bundle->pathForResource(className(), "nib")) name = className();
  if (!name.empty()) {
    auto nib = Nib::nibWithName(name, bundle);
    if (nib) {
      nib->instantiateWithOwner(sharedFromThis<ViewController>(), {});
      // Instantiating with this controller as owner is expected to connect the view outlet through
      // setView. If it did not, the problem is logged and the plain-view fallback below is used.
      if (view_) return;
      ns::Log("-[%@ loadView] loaded the \"%@\" nib but the view outlet was not set.", className(), name);
    } else if (!nibName_.empty()) {
      ns::Log("Could not load NIB in bundle: '%@' with name '%@'", bundle ? bundle->bundlePath() : std::string("(null)"),
              name);
    }
  }
  setView(std::make_shared<View>(Screen::mainScreen()->bounds()));
}

// The navigation item's title is kept in step only once navigationItem() has created it; until
// then the item is made later with the current title.
void ViewController::setTitle(const std::string& title) {
  title_ = title;
  if (navigationItem_) navigationItem_->setTitle(title);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
  if (!navigationItem_) {
    navigationItem_ = std::make_shared<NavigationItem>(title_);
  }
  return navigationItem_;
}

// Walks parents upward and returns the first NavigationController. The controller itself is not
// checked, so a navigation controller does not find itself.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (auto p = parentViewController(); p; p = p->parentViewController())
    if (auto n = std::dynamic_pointer_cast<NavigationController>(p)) return n;
  return nullptr;
}

// ---- children ----

void ViewController::addChildViewController(const ViewControllerRef& child) {
  // Ignores null, self and a controller that is already a child. A child of another parent is
  // first removed from it, which sends that child didMoveToParentViewController(nullptr) before
  // willMove to the new parent.
  if (!child || child.get() == this) return;
  auto self = sharedFromThis<ViewController>();
  if (child->parentViewController() == self) return;
  if (child->parentViewController()) child->removeFromParentViewController();
  child->willMoveToParentViewController(self);
  children_.push_back(child);
  child->parent_ = self;
}

void ViewController::removeFromParentViewController() {
  auto parent = parentViewController();
  if (!parent) return;
  auto self = sharedFromThis<ViewController>();
  auto& list = parent->children_;
  // Removes every occurrence of this controller from the parent's list, then clears the link
  // before notifying.
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

// Only children whose views are already loaded and lie inside this view's hierarchy are forwarded
// appearance calls. A child whose view was never made is skipped rather than loaded here.
std::vector<ViewControllerRef> ViewController::appearanceChildren() const {
  std::vector<ViewControllerRef> out;
  if (!view_) return out;
  for (auto& c : children_)
    if (c->isViewLoaded() && c->view()->isDescendantOfView(view_)) out.push_back(c);
  return out;
}

// ---- appearance ----

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  // Repeated begin calls in the same direction are ignored, so a child reached both by forwarding
  // and by window movement gets one viewWillAppear. Appearing forces the view to load so
  // viewWillAppear can use it, and the animated flag is kept for the matching end call.
  if (isAppearing) {
    if (appearance_ == AppearanceState::Appeared || appearance_ == AppearanceState::Appearing) return;
    appearance_ = AppearanceState::Appearing;
    appearanceAnimated_ = animated;
    view();
    viewWillAppear(animated);
  } else {
    if (appearance_ == AppearanceState::Disappeared || appearance_ == AppearanceState::Disappearing) return;
    appearance_ = AppearanceState::Disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
  // Forwarding stops when a subclass turns it off or is a container that sends its children's
  // callbacks itself.
  if (shouldAutomaticallyForwardAppearanceMethods() && !managesChildAppearance())
    for (auto& c : appearanceChildren()) c->beginAppearanceTransition(isAppearing, animated);
}

// Only completes a transition that begin started. In any other state it returns before forwarding,
// so an end without a begin sends no callback to this controller or its children.
void ViewController::endAppearanceTransition() {
  if (appearance_ == AppearanceState::Appearing) {
    appearance_ = AppearanceState::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else if (appearance_ == AppearanceState::Disappearing) {
    appearance_ = AppearanceState::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  } else {
    return;
  }
  if (shouldAutomaticallyForwardAppearanceMethods() && !managesChildAppearance())
    for (auto& c : appearanceChildren()) c->endAppearanceTransition();
}

void ViewController::viewDidMoveToWindowInternal(bool inWindow) {
  // A child's view added into (or taken out of) a shown parent appears (or disappears) with it;
  // window roots, presented controllers and container children are handled by their owners.
  auto parent = parentViewController();
  // Example: a child view added to a parent that is Appearing or Appeared gets will/did appear at
  // once, unanimated. Added under a hidden parent, it waits for the parent's own forwarding.
  if (!parent || parent->managesChildAppearance()) return;
  bool parentShown = parent->appearance_ == AppearanceState::Appeared || parent->appearance_ == AppearanceState::Appearing;
  if (inWindow && parentShown) {
    beginAppearanceTransition(true, false);
    endAppearanceTransition();
  } else if (!inWindow) {
    // Leaving the window makes the child disappear whatever the parent's state. If it is already
    // Disappeared, begin returns early and end finds no transition to finish.
    beginAppearanceTransition(false, false);
    endAppearanceTransition();
  }
}

// ---- presentation ----

ViewControllerRef ViewController::presentingViewController() const {
  if (auto p = presenting_.lock()) return p;
  // A child of a presented controller answers its container's presenter.
  for (auto p = parentViewController(); p; p = p->parentViewController())
    if (auto q = p->presenting_.lock()) return q;
  return nullptr;
}

void ViewController::presentViewController(const ViewControllerRef& controller, bool animated, Completion completion) {
  UI_ASSERT_MAIN();
  if (!controller) return;
  auto self = sharedFromThis<ViewController>();
  // The controller that presents is the outermost container, unless one on the way defines
  // the presentation context for a current-context style.
  ViewControllerRef presenter = self;
  // CurrentContext and OverCurrentContext stop the climb at the first controller, starting with
  // this one, that defines the presentation context. Every other style climbs to the root parent.
  bool contextStyle = controller->presentationStyle_ == ModalPresentationStyle::CurrentContext ||
                      controller->presentationStyle_ == ModalPresentationStyle::OverCurrentContext;
  while (auto p = presenter->parentViewController()) {
    if (contextStyle && presenter->definesContext_) break;
    presenter = p;
  }
  // Presenting on top of what is already presented goes to the top of the stack... only when asked
  // of the top; asking a controller that is already presenting is refused, as on the phone.
  if (presenter->presented_) {
    ns::Log("Warning: Attempt to present %@ on %@ which is already presenting %@", controller->description(),
            presenter->description(), presenter->presented_->description());
    return;
  }
  // A controller that is already presented, or is some container's child, cannot be presented
  // again.
  if (controller->presenting_.lock() || controller->parentViewController()) {
    ns::Log("Application tried to present modally an active controller %@.", controller->description());
    return;
  }
  // The presenter's view must already be loaded and in a window. It is not loaded here, so
  // presenting from a controller whose view was never made only logs.
  ViewRef presenterView = presenter->isViewLoaded() ? presenter->view() : nullptr;
  WindowRef window = presenterView ? presenterView->window() : nullptr;
  if (!window) {
    ns::Log("Warning: Attempt to present %@ on %@ whose view is not in the window hierarchy!", controller->description(),
            presenter->description());
    return;
  }
  // The links are set before the presented view is loaded, so presentingViewController already
  // answers inside its viewDidLoad.
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->beingPresented_ = true;

  // The over styles and Custom leave the presenter on screen: it gets no disappear transition, and
  // its view stays in the window.
  bool over = controller->presentationStyle_ == ModalPresentationStyle::OverFullScreen ||
              controller->presentationStyle_ == ModalPresentationStyle::OverCurrentContext ||
              controller->presentationStyle_ == ModalPresentationStyle::Custom;
  ViewRef v = controller->view();
  cg::Rect target = presenter->frameForPresentedView(controller, window->bounds());
  // When a context style stopped the climb at an ancestor of this controller, the presented view
  // covers exactly that ancestor's view, converted to window coordinates, instead of the
  // frameForPresentedView result.
  if (contextStyle && presenter != self) target = presenterView->convertRectToView(presenterView->bounds(), window);
  v->setFrame(target);
  v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);

  // Order: the presented controller's viewWillAppear, then the presenter's viewWillDisappear, then
  // the view goes on top of the window.
  controller->beginAppearanceTransition(true, animated);
  if (!over) presenter->beginAppearanceTransition(false, animated);
  window->addSubview(v);

  // An unanimated presentation still goes through animateWithDuration with zero duration; its
  // animation block returns early, and the completion ends the presentation.
  double duration = animated ? 0.3 : 0;
  cg::Point finalCenter = v->center();
  // Example: cover-vertical on a window 568 points high starts the view 568 points lower and
  // animates it back to finalCenter. Cross-dissolve starts at alpha 0, and the other transition
  // styles show no motion.
  if (animated && controller->transitionStyle_ == ModalTransitionStyle::CoverVertical)
    v->setCenter({finalCenter.x, finalCenter.y + window->bounds().size.height});
  else if (animated && controller->transitionStyle_ == ModalTransitionStyle::CrossDissolve)
    v->setAlpha(0);
  std::weak_ptr<ViewController> weakPresenter = presenter;
  std::weak_ptr<View> weakPresenterView = presenterView;
  // The end of the presentation runs once: when the animation is over, or earlier when a dismissal
  // comes first (else it would take the covered view out after the dismissal put it back).
  auto ended = std::make_shared<bool>(false);
  auto endPresentation = [weakPresenter, completion, weakPresenterView, over,
                          ended](const ViewControllerRef& controller) {
    if (*ended) return;
    *ended = true;
    // Clearing the stored wrapper leaves a later dismissal nothing to run. The lambda survives
    // because its callers hold their own copy.
    controller->afterPresentation_.clear();
    auto presenter = weakPresenter.lock();
    auto presenterView = weakPresenterView.lock();
    controller->beingPresented_ = false;
    controller->endAppearanceTransition();
    if (presenter && !over) {
      presenter->endAppearanceTransition();
      // A full-screen presentation takes the covered view out of the window.
      if (presenterView && presenterView->superview() && presenter->presented_ == controller) {
        ViewRef container = presenterView->superview();
        const auto& siblings = container->subviews();
        auto at = std::find(siblings.begin(), siblings.end(), presenterView);
        // Records the neighbours just below and above plus whether it was bottom-most. For
        // siblings [a, presenterView, b], below is a and above is b.
        presenter->removedPresenterSuperview_ = container;
        presenter->removedPresenterAtBottom_ = at == siblings.begin();
        presenter->removedPresenterBelow_ = at != siblings.begin() ? *(at - 1) : nullptr;
        presenter->removedPresenterAbove_ = at + 1 != siblings.end() ? *(at + 1) : nullptr;
        presenter->presenterViewRemoved_ = true;
        presenterView->removeFromSuperview();
      }
    }
    if (completion) completion();
  };
  // The stored wrapper holds the controller weakly, so the controller does not own a closure that
  // keeps itself alive. The animation completion holds it strongly until it runs.
  std::weak_ptr<ViewController> weakController = controller;
  controller->afterPresentation_ = {[weakController, endPresentation] {
    if (auto c = weakController.lock()) endPresentation(c);
  }};
  View::animateWithDuration(
      duration, 0, ViewAnimationOptionCurveEaseInOut,
      [v, finalCenter, animated] {
        if (!animated) return;
        v->setCenter(finalCenter);
        v->setAlpha(1);
      },
      [controller, endPresentation](bool) { endPresentation(controller); });
}

void ViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  UI_ASSERT_MAIN();
  // The presenter dismisses what it presented; a presented controller asks its presenter.
  if (presented_) {
    dismissPresented(animated, std::move(completion));
    return;
  }
  if (auto p = presentingViewController()) {
    p->dismissPresented(animated, std::move(completion));
    return;
  }
  // With nothing to dismiss, the completion still runs, but later on the current run loop rather
  // than inside this call.
  if (completion) ns::RunLoop::current()->perform(std::move(completion));
}

void ViewController::dismissPresented(bool animated, Completion completion) {
  // A dismissal that comes while the stack is still coming in (a quick tap on back) ends those
  // presentations first, as the phone does, so both completions run once and in order.
  for (auto c = presented_; c; c = c->presented_) {
    // Copies the list first, because running an entry clears that controller's afterPresentation_
    // while the call is still in progress.
    auto ending = c->afterPresentation_;
    for (auto& end : ending) end();
  }
  ViewControllerRef controller = presented_;
  if (!controller) {
    if (completion) completion();
    return;
  }
  auto self = sharedFromThis<ViewController>();
  // Whatever the presented controller presents goes first, without animation.
  if (controller->presented_) controller->dismissPresented(false, nullptr);
  if (controller->beingDismissed_) {
    // Already leaving: this caller hears of it too, once it has gone.
    if (completion) controller->afterDismissal_.push_back(std::move(completion));
    return;
  }
  controller->beingDismissed_ = true;
  bool over = controller->presentationStyle_ == ModalPresentationStyle::OverFullScreen ||
              controller->presentationStyle_ == ModalPresentationStyle::OverCurrentContext ||
              controller->presentationStyle_ == ModalPresentationStyle::Custom;
  ViewRef v = controller->isViewLoaded() ? controller->view() : nullptr;
  // The presenter's view is put back before the appearance calls, so it is in the window when
  // viewWillAppear runs. Restoring needs this controller's view to still exist.
  if (presenterViewRemoved_) {
    presenterViewRemoved_ = false;
    ViewRef container = removedPresenterSuperview_.lock();
    if (container && view_) restorePresenterView(container, v);
    removedPresenterSuperview_.reset();
    removedPresenterBelow_.reset();
    removedPresenterAbove_.reset();
  }
  // Mirrors presentation: the presented controller begins disappearing, and for non-over styles
  // this presenter begins appearing again.
  controller->beginAppearanceTransition(false, animated);
  if (!over) beginAppearanceTransition(true, animated);
  double duration = animated ? 0.3 : 0;
  View::animateWithDuration(
      duration, 0, ViewAnimationOptionCurveEaseInOut,
      [v, animated, controller] {
        if (!animated || !v) return;
        if (controller->transitionStyle_ == ModalTransitionStyle::CrossDissolve) v->setAlpha(0);
        else if (auto w = v->window()) v->setCenter({v->center().x, v->center().y + w->bounds().size.height});
      },
      [self, controller, v, completion, over](bool) {
        // Order on completion: the view is removed, the links are cleared, then did-disappear and
        // the presenter's did-appear run, then this caller's completion, then any completions
        // queued by dismissals asked meanwhile.
        if (v) v->removeFromSuperview();
        controller->beingDismissed_ = false;
        controller->presenting_.reset();
        if (self->presented_ == controller) self->presented_.reset();
        controller->endAppearanceTransition();
        if (!over) self->endAppearanceTransition();
        if (completion) completion();
        // Moves the queue out before running it, so a completion that dismisses again fills a
        // fresh list instead of the one being walked.
        auto waiting = std::move(controller->afterDismissal_);
        controller->afterDismissal_.clear();
        for (auto& c : waiting) c();
      });
}

void ViewController::restorePresenterView(const ViewRef& container, const ViewRef& presentedView) {
  // Back to where it was among its siblings: what was added there meanwhile (a notice over the
  // game, another window's content) keeps its place above or below it.
  auto inContainer = [&](const ViewRef& sibling) { return sibling && sibling->superview() == container; };
  ViewRef below = removedPresenterBelow_.lock();
  ViewRef above = removedPresenterAbove_.lock();
  // Falls back in order: above the old lower neighbour, at index 0 if it was bottom-most, below
  // the old upper neighbour, below the presented view, or else on top. A neighbour counts only if
  // it still exists in the same container.
  if (inContainer(below)) container->insertSubviewAbove(view_, below);
  else if (removedPresenterAtBottom_) container->insertSubviewAtIndex(view_, 0);
  else if (inContainer(above)) container->insertSubviewBelow(view_, above);
  else if (inContainer(presentedView)) container->insertSubviewBelow(view_, presentedView);
  else container->addSubview(view_);
}

// ---- status bar ----

void ViewController::setNeedsStatusBarAppearanceUpdate() {}

// Responder chain: the view's superview, then the parent controller, then the presenter.
ResponderRef ViewController::nextResponder() const {
  if (view_)
    if (auto s = view_->superview()) return s;
  if (auto p = parentViewController()) return p;
  if (auto p = presenting_.lock()) return p;
  return nullptr;
}

std::string ViewController::description() const {
  return ns::format("<%@: %p>", className(), static_cast<const void*>(this));
}

// Setting title from a non-string clears it. Setting view rejects objects that are not views but
// accepts nil. Reading view or navigationItem creates them on demand, which is why the getters
// cast away const.
OBJC_REGISTER_NAMED(ViewController, "UIViewController", "UIResponder") {
  cls.property("title", "@\"NSString\"", [](const ViewController& c) { return ns::Value(c.title()); },
               [](ViewController& c, const ns::Value& v) {
                 c.setTitle(v.isString() ? v.str() : std::string());
                 return objc::SetFailure::None;
               });
  cls.property("view", "@\"UIView\"",
               [](const ViewController& c) {
                 return ns::Value(std::static_pointer_cast<objc::Object>(const_cast<ViewController&>(c).view()));
               },
               [](ViewController& c, const ns::Value& v) {
                 auto view = std::dynamic_pointer_cast<View>(v.object());
                 if (!view && !v.isNil()) return objc::SetFailure::WrongKind;
                 c.setView(view);
                 return objc::SetFailure::None;
               });
  cls.property("navigationItem", "@\"UINavigationItem\"", [](const ViewController& c) {
    return ns::Value(std::static_pointer_cast<objc::Object>(const_cast<ViewController&>(c).navigationItem()));
  });
}

}  // namespace ui
