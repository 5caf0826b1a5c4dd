/*
 * Implements an overlay HUD: a full-size backdrop plus a rounded bezel whose indicator, labels and
 * button are stacked by layout constraints rebuilt in updateConstraints. The indicator view is
 * picked from mode_ by updateIndicators and recoloured by updateViewsForColor. Showing runs
 * showAnimated, then an optional grace timer, then showUsingAnimation and animateIn. Hiding runs
 * hideAnimated, then an optional minimum-show timer, then hideUsingAnimation, animateIn and done,
 * which removes the HUD and calls the completion block and delegate. finished_, useAnimation_ and
 * showStarted_ carry state between these steps, and the timer callbacks hold the HUD strongly
 * until they fire.
 */
#include "ui/hud/sd_QVProgressHUD.h"

#include <algorithm>
#include <map>

#include "platform/core/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/KeyValueCoding.h"
#include "platform/ui/Action.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/RuntimeSupport.h"
#include "ui/hud/HudActivityIndicatorView.h"
#include "ui/hud/HudAppearance.h"
#include "ui/hud/HudMotionEffect.h"
#include "ui/hud/HudSystem.h"
#include "ui/hud/sd_QVBarProgressView.h"
#include "ui/hud/sd_QVRoundProgressView.h"

namespace {

// Gap in points between two visible stack items; updatePaddingConstraints sets each padding
// constraint to this or to 0.
constexpr double kDefaultPadding = 4;
constexpr double kDefaultLabelFontSize = 16;
constexpr double kDefaultDetailsLabelFontSize = 12;
// Seconds for every show and hide animation, in both animateWithDuration branches.
constexpr double kAnimationDuration = 0.3;
// Container class name passed to every HudAppearance::color lookup in updateViewsForColor.
constexpr const char* kHudClassName = "sd_QVProgressHUD";

// Used both to set the dimmed backdrop and to test for it, so the getter compares against a
// freshly made colour with sameHUDColor.
ui::ColorRef dimColor() { return ui::Color::colorWithWhite(0, static_cast<float>(0.2)); }

// Equal when both point to the same object, including two nulls, or when both are non-null and
// isEqual. A null against a non-null is unequal, so a setter guarded by this still stores a change
// to or from null.
bool sameHUDColor(const ui::ColorRef& a, const ui::ColorRef& b) { return a == b || (a && b && a->isEqual(*b)); }

// Does nothing when the weak reference has expired, so it may be called on a timer that was never
// scheduled or is already gone.
void invalidate(const std::weak_ptr<ns::Timer>& timer) {
  if (auto t = timer.lock()) t->invalidate();
}

// The false argument makes the timer non-repeating, so the action runs once after `interval`
// seconds. Callers keep the result only in weak_ptr fields, so the timer stays alive through the
// run loop it is added to.
std::shared_ptr<ns::Timer> scheduleOnCurrentRunLoop(double interval, std::function<void()> action) {
  auto timer = ns::Timer::timer(interval, false, [action](const std::shared_ptr<ns::Timer>&) { action(); });
  // The common modes, so the timers fire while a list scrolls.
  ns::RunLoop::current()->addTimer(timer, ns::NSRunLoopCommonModes);
  return timer;
}

// Whether a view takes a progress value (it has a writable "progress" property).
bool takesProgress(const ui::ViewRef& view) {
  if (!view) return false;
  auto cls = objc::classOf(*view);
  // A view whose runtime class is missing, or that lacks a progress property, or has only a
  // read-only one, gets false, so it is never sent setValueForKey.
  const objc::Property* property = cls ? cls->propertyNamed("progress") : nullptr;
  return property && !property->isReadOnly();
}

// A view is visible for the stack when it shows and has a size of its own.
bool visibleInStack(const ui::ViewRef& view) {
  // Only an exact 0 x 0 size counts as empty; a view with just one zero dimension still counts as
  // visible. The spacers are hidden, so they never count as visible.
  cg::Size size = view->intrinsicContentSize();
  return !view->isHidden() && !(size.width == 0 && size.height == 0);
}

// Builds a.aa == 1 * b.ba + constant, at the platform's default priority until a caller changes
// it.
ui::LayoutConstraintRef equal(const ui::ViewRef& a, ui::LayoutAttribute aa, const ui::ViewRef& b, ui::LayoutAttribute ba,
                              double constant = 0) {
  return ui::LayoutConstraint::constraintWithItem(a, aa, ui::LayoutRelation::Equal, b, ba, 1, constant);
}

}  // namespace

// ---- class operations ----

std::shared_ptr<sd_QVProgressHUD> sd_QVProgressHUD::showHUDAddedTo(const ui::ViewRef& view, bool animated) {
  // Asserts the main thread because adding a subview and animating below are UI work.
  UI_ASSERT_MAIN();
  auto hud = initWithView(view);
  // Set before showing, so the hide that ends in done() also removes the HUD. With a null view the
  // HUD is shown but has no superview, so it is never on screen.
  hud->removeFromSuperViewOnHide_ = true;
  if (view) view->addSubview(hud);
  hud->showAnimated(animated);
  return hud;
}

bool sd_QVProgressHUD::hideHUDForView(const ui::ViewRef& view, bool animated) {
  auto hud = HUDForView(view);
  // A HUD already hiding has finished_ set and is skipped by HUDForView, so a second call picks
  // the next HUD back rather than hiding the same one again.
  if (!hud) return false;
  hud->removeFromSuperViewOnHide_ = true;
  hud->hideAnimated(animated);
  return true;
}

std::shared_ptr<sd_QVProgressHUD> sd_QVProgressHUD::HUDForView(const ui::ViewRef& view) {
  if (!view) return nullptr;
  const auto& subviews = view->subviews();
  // The last subview is the frontmost, so walking in reverse returns the topmost HUD that has not
  // finished.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if (auto hud = std::dynamic_pointer_cast<sd_QVProgressHUD>(*it); hud && !hud->hasFinished()) return hud;
  return nullptr;
}

unsigned long sd_QVProgressHUD::hideAllHUDsForView(const ui::ViewRef& view, bool animated) {
  // allHUDsForView does not skip finishing HUDs, so a HUD already fading out is sent hideAnimated
  // again and is included in the count.
  auto huds = allHUDsForView(view);
  for (auto& hud : huds) {
    hud->removeFromSuperViewOnHide_ = true;
    hud->hideAnimated(animated);
  }
  return huds.size();
}

std::vector<std::shared_ptr<sd_QVProgressHUD>> sd_QVProgressHUD::allHUDsForView(const ui::ViewRef& view) {
  std::vector<std::shared_ptr<sd_QVProgressHUD>> huds;
  if (!view) return huds;
  // Only direct subviews, in subview order, with no filter on finished_.
  for (auto& sub : view->subviews())
    if (auto hud = std::dynamic_pointer_cast<sd_QVProgressHUD>(sub)) huds.push_back(hud);
  return huds;
}

// ---- initialisers ----

sd_QVProgressHUD::sd_QVProgressHUD(Token, const cg::Rect& frame) : ui::View(frame) {}

std::shared_ptr<sd_QVProgressHUD> sd_QVProgressHUD::initWithFrame(const cg::Rect& frame) {
  // Token is private, so outside code has to construct through here. commonInit runs after
  // make_shared because registerForNotifications and setupViews need sharedFromThis, which
  // requires an owning shared_ptr to exist already.
  auto hud = std::make_shared<sd_QVProgressHUD>(Token{}, frame);
  hud->commonInit();
  return hud;
}

std::shared_ptr<sd_QVProgressHUD> sd_QVProgressHUD::initWithView(const ui::ViewRef& view) {
  // A null view gives an empty rect; didMoveToSuperview later resizes the HUD to its superview's
  // bounds.
  return initWithFrame(view ? view->bounds() : cg::Rect());
}

std::shared_ptr<sd_QVProgressHUD> sd_QVProgressHUD::initWithWindow(const ui::WindowRef& window) {
  return initWithView(window);
}

sd_QVProgressHUD::~sd_QVProgressHUD() {
  // Removes the token created in registerForNotifications. The timers and display link are
  // invalidated through weak references, and any already expired are skipped.
  if (orientationObserver_) ns::NotificationCenter::defaultCenter().removeObserver(orientationObserver_.get());
  invalidate(graceTimer_);
  invalidate(minShowTimer_);
  invalidate(hideDelayTimer_);
  if (auto link = progressObjectDisplayLink_.lock()) link->invalidate();
}

void sd_QVProgressHUD::commonInit() {
  animationType_ = sd_QVProgressHUDAnimationFade;
  mode_ = sd_QVProgressHUDModeIndeterminate;
  margin_ = 20;
  opacity_ = 1;
  defaultMotionEffectsEnabled_ = true;
  // On system version 7 or later the labels, button and indicator default to black at alpha 0.7;
  // on earlier versions they default to white.
  contentColor_ = hudSystemVersionAtLeast(7) ? ui::Color::colorWithWhite(0, static_cast<float>(0.7))
                                              : ui::Color::whiteColor();
  setOpaque(false);
  ui::View::setBackgroundColor(ui::Color::clearColor());
  // The whole HUD starts transparent. showUsingAnimation sets it to 1, and done sets it back to 0
  // after a finished hide.
  setAlpha(0);
  setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  layer()->setAllowsGroupOpacity(false);

  // Order matters: setupViews reads contentColor_ set above, updateIndicators adds to bezelView_
  // created by setupViews, and registration needs the object already owned.
  setupViews();
  updateIndicators();
  registerForNotifications();
}

void sd_QVProgressHUD::registerForNotifications() {
  // Weak, so the notification center's block never keeps a discarded HUD alive; after destruction
  // it just does nothing.
  std::weak_ptr<sd_QVProgressHUD> weak = sharedFromThis<sd_QVProgressHUD>();
  orientationObserver_ = ns::NotificationCenter::defaultCenter().addObserverForName(
      ui::UIApplicationDidChangeStatusBarOrientationNotification, nullptr, nullptr, [weak](const ns::Notification&) {
        if (auto hud = weak.lock()) hud->updateForCurrentOrientation();
      });
}

void sd_QVProgressHUD::updateForCurrentOrientation() {
  // Re-covers the superview's bounds after an orientation change or a move; without a superview
  // the frame is left as it is.
  if (auto super = superview()) setFrame(super->bounds());
}

void sd_QVProgressHUD::didMoveToSuperview() { updateForCurrentOrientation(); }

// ---- showing and hiding ----

void sd_QVProgressHUD::showAnimated(bool animated) {
  UI_ASSERT_MAIN();
  // A show cancels a hide waiting out the minimum show time, so a quick hide followed by a show
  // leaves the HUD up.
  invalidate(minShowTimer_);
  useAnimation_ = animated;
  finished_ = false;
  // Example: graceTime_ 0.5 and a task that ends at 0.3 s. hideAnimated sets finished_ and
  // invalidates this timer, so the HUD never appears.
  if (graceTime_ > 0) {
    // The run loop holds the timer, and the timer the HUD, until it fires.
    auto self = sharedFromThis<sd_QVProgressHUD>();
    graceTimer_ = scheduleOnCurrentRunLoop(graceTime_, [self] { self->handleGraceTimer(); });
    return;
  }
  showUsingAnimation(useAnimation_);
}

void sd_QVProgressHUD::handleGraceTimer() {
  // A hide during the grace time cancelled the show.
  if (!hasFinished()) showUsingAnimation(useAnimation_);
}

void sd_QVProgressHUD::hideAnimated(bool animated) {
  UI_ASSERT_MAIN();
  // A hide during the grace time cancels the pending show.
  invalidate(graceTimer_);
  useAnimation_ = animated;
  // Set now, even when the visual hide is delayed below, so HUDForView already skips this HUD and
  // done() will make it transparent and detach it.
  finished_ = true;
  // Example: shown at clock 10.0 with minShowTime_ 1.0 and hidden at 10.3, so shown is 0.3 and the
  // timer fires 0.7 s later. With no showStarted_ (the grace timer is still pending) the hide goes
  // ahead at once.
  if (minShowTime_ > 0 && showStarted_) {
    double shown = core::Clock::current().now() - *showStarted_;
    if (shown < minShowTime_) {
      auto self = sharedFromThis<sd_QVProgressHUD>();
      minShowTimer_ = scheduleOnCurrentRunLoop(minShowTime_ - shown, [self] { self->handleMinShowTimer(); });
      return;
    }
  }
  hideUsingAnimation(useAnimation_);
}

// Uses useAnimation_ from the latest show or hide call, not a value captured when the timer was
// scheduled.
void sd_QVProgressHUD::handleMinShowTimer() { hideUsingAnimation(useAnimation_); }

void sd_QVProgressHUD::hideAnimated(bool animated, double delay) {
  UI_ASSERT_MAIN();
  auto self = sharedFromThis<sd_QVProgressHUD>();
  // Goes through the ordinary hideAnimated, so the minimum show time still applies after the
  // delay. A later show or done() invalidates this timer through hideDelayTimer_.
  hideDelayTimer_ = scheduleOnCurrentRunLoop(delay, [self, animated] { self->hideAnimated(animated); });
}

void sd_QVProgressHUD::showUsingAnimation(bool animated) {
  // Ends a hide animation still running (its completion finishes that hide at once).
  bezelView_->layer()->removeAllAnimations();
  backgroundView_->layer()->removeAllAnimations();
  // A new show cancels a delayed hide that is still pending.
  invalidate(hideDelayTimer_);

  // Start time that hideAnimated measures against minShowTime_.
  showStarted_ = core::Clock::current().now();
  setAlpha(1);
  // Comes after removeAllAnimations above: an interrupted hide runs done(), which disables the
  // link, and this call re-enables it. With no progress object it does nothing.
  setProgressDisplayLinkEnabled(true);

  if (animated) {
    animateIn(true, animationType_, nullptr);
  } else {
    // Without animation, jump to the final state; the bezel ends at opacity_, not 1.
    bezelView_->setAlpha(opacity_);
    backgroundView_->setAlpha(1);
  }
}

void sd_QVProgressHUD::hideUsingAnimation(bool animated) {
  // Animates only if the HUD actually became visible. A hide during the grace time has no
  // showStarted_, so it skips the animation and calls done() at once. The reset in both branches
  // means the minimum show time applies only once per show.
  if (animated && showStarted_) {
    showStarted_.reset();
    auto self = sharedFromThis<sd_QVProgressHUD>();
    animateIn(false, animationType_, [self] { self->done(); });
  } else {
    showStarted_.reset();
    bezelView_->setAlpha(0);
    backgroundView_->setAlpha(0);
    done();
  }
}

void sd_QVProgressHUD::animateIn(bool animatingIn, sd_QVProgressHUDAnimation type, std::function<void()> completion) {
  // Zoom resolves to ZoomIn when showing and ZoomOut when hiding. ZoomIn grows from 0.5 to full
  // size on show and to 1.5 on hide; ZoomOut shrinks from 1.5 on show and to 0.5 on hide.
  if (type == sd_QVProgressHUDAnimationZoom)
    type = animatingIn ? sd_QVProgressHUDAnimationZoomIn : sd_QVProgressHUDAnimationZoomOut;
  cg::AffineTransform small = cg::AffineTransform::makeScale(0.5, 0.5);
  cg::AffineTransform large = cg::AffineTransform::makeScale(1.5, 1.5);

  auto bezel = bezelView_;
  // The starting scale is set only while the bezel is fully transparent, so a show that interrupts
  // a visible or fading bezel animates from its current transform.
  if (animatingIn && bezel->alpha() == 0) {
    if (type == sd_QVProgressHUDAnimationZoomIn) bezel->setTransform(small);
    else if (type == sd_QVProgressHUDAnimationZoomOut) bezel->setTransform(large);
  }

  // The animations capture a weak pointer, while the completion passed by hideUsingAnimation holds
  // the HUD strongly, which keeps it alive until done() runs.
  std::weak_ptr<sd_QVProgressHUD> weak = sharedFromThis<sd_QVProgressHUD>();
  auto animations = [weak, animatingIn, type, small, large] {
    auto self = weak.lock();
    if (!self) return;
    auto& b = self->bezelView_;
    if (animatingIn) b->setTransform(cg::AffineTransform::identity());
    else if (type == sd_QVProgressHUDAnimationZoomOut) b->setTransform(small);
    else if (type == sd_QVProgressHUDAnimationZoomIn) b->setTransform(large);
    b->setAlpha(animatingIn ? self->opacity_ : 0);
    self->backgroundView_->setAlpha(animatingIn ? 1 : 0);
  };
  // Whether the animation ran to its end does not matter to the completion.
  auto finished = [completion](bool) {
    if (completion) completion();
  };
  // BeginFromCurrentState lets a show that interrupts a running hide, or the reverse, start from
  // the current alpha and transform. Both branches use the same duration and no delay.
  if (hudSystemVersionAtLeast(7))
    ui::View::animateWithDuration(kAnimationDuration, 0, 1, 0, ui::ViewAnimationOptionBeginFromCurrentState, animations,
                                  finished);
  else
    ui::View::animateWithDuration(kAnimationDuration, 0, ui::ViewAnimationOptionBeginFromCurrentState, animations,
                                  finished);
}

void sd_QVProgressHUD::done() {
  auto self = sharedFromThis<sd_QVProgressHUD>();  // removal below may drop the last owner
  invalidate(hideDelayTimer_);
  setProgressDisplayLinkEnabled(false);
  // A show that arrives during a hide animation clears finished_ and cancels it. done() still runs
  // from the completion, but then leaves the HUD visible and attached while still calling the
  // completion block and delegate.
  if (finished_) {
    setAlpha(0);
    if (removeFromSuperViewOnHide_) removeFromSuperview();
  }
  // The completion block is not cleared, so it runs again after every later hide of this HUD.
  if (Block completion = completionBlock()) completion();
  if (auto delegate = delegate_.lock()) delegate->hudWasHidden(self);
}

sd_QVProgressHUD::Block sd_QVProgressHUD::completionBlock() const {
  // Returns a copy taken under the lock, so done() runs a snapshot even if the block is replaced
  // at the same moment.
  std::lock_guard lock(completionMutex_);
  return completionBlock_;
}

void sd_QVProgressHUD::setCompletionBlock(Block block) {
  std::lock_guard lock(completionMutex_);
  completionBlock_ = std::move(block);
}

// ---- older operations ----

void sd_QVProgressHUD::showWhileExecuting(const std::string& selector, const objc::ObjectRef& target,
                                          const ns::Value& object, bool animated) {
  // The selector call becomes a block run on the default global queue. With a null target nothing
  // is sent, but the HUD still shows and then hides.
  showAnimated(animated, [selector, target, object] {
    if (target) ui::performSelector(*target, selector, {object});
  });
}

void sd_QVProgressHUD::showAnimated(bool animated, Block block) {
  showAnimated(animated, std::move(block), dispatch::global(dispatch::Priority::Default), nullptr);
}

void sd_QVProgressHUD::showAnimated(bool animated, Block block, Block completion) {
  showAnimated(animated, std::move(block), dispatch::global(dispatch::Priority::Default), std::move(completion));
}

void sd_QVProgressHUD::showAnimated(bool animated, Block block, dispatch::QueueRef queue) {
  showAnimated(animated, std::move(block), std::move(queue), nullptr);
}

void sd_QVProgressHUD::showAnimated(bool animated, Block block, dispatch::QueueRef queue, Block completion) {
  UI_ASSERT_MAIN();
  // Stays true until cleanUp runs on the main queue after the block returns.
  taskInProgress_ = true;
  // Replaces any earlier completion block. It runs from done(), after this task's hide and after
  // any later hide as well.
  setCompletionBlock(std::move(completion));
  // The task holds the HUD until it has hidden it again.
  auto self = sharedFromThis<sd_QVProgressHUD>();
  // The block runs off the main thread, then hops back to the main queue because cleanUp calls
  // hideAnimated, which asserts the main thread. A null queue falls back to the default global
  // queue.
  dispatch::async(queue ? queue : dispatch::global(dispatch::Priority::Default), [self, block] {
    if (block) block();
    dispatch::async(dispatch::main(), [self] { self->cleanUp(); });
  });
  // Called after dispatching, so the task may already be running, or even finished, before the
  // show starts.
  showAnimated(animated);
}

void sd_QVProgressHUD::cleanUp() {
  taskInProgress_ = false;
  // Hides with useAnimation_ from the latest show or hide call.
  hideAnimated(useAnimation_);
}

// ---- setters ----

void sd_QVProgressHUD::setActivityIndicatorColor(const ui::ColorRef& color) {
  if (sameHUDColor(color, activityIndicatorColor_)) return;
  activityIndicatorColor_ = color;
  // Only a current spinner is recoloured here; other indicators pick the colour up at the next
  // updateViewsForColor.
  if (auto spinner = std::dynamic_pointer_cast<HudActivityIndicatorView>(indicator_)) spinner->setColor(color);
}

void sd_QVProgressHUD::setSquare(bool square) {
  if (square == square_) return;
  square_ = square;
  // The change takes effect when the platform next calls updateConstraints, which rebuilds every
  // constraint.
  setNeedsUpdateConstraints();
}

void sd_QVProgressHUD::setDefaultMotionEffectsEnabled(bool enabled) {
  if (enabled == defaultMotionEffectsEnabled_) return;
  defaultMotionEffectsEnabled_ = enabled;
  updateBezelMotionEffects();
}

void sd_QVProgressHUD::setProgress(float progress) {
  // Exact float comparison: an unchanged value skips the key-value push, which matters for the
  // display link calling this on every tick.
  if (progress == progress_) return;
  progress_ = progress;
  // Indicators without a writable progress property, such as the spinner or most custom views,
  // only have the value stored here.
  if (takesProgress(indicator_)) objc::setValueForKey(*indicator_, ns::Value(progress), "progress");
}

void sd_QVProgressHUD::setMode(sd_QVProgressHUDMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // The early return keeps the horizontal bar, which updateIndicators recreates on every call,
  // from being rebuilt when the mode has not changed.
  updateIndicators();
}

void sd_QVProgressHUD::setCustomView(const ui::ViewRef& view) {
  if (view == customView_) return;
  customView_ = view;
  // In other modes the view is only stored, and becomes the indicator when the mode switches to
  // CustomView.
  if (mode_ == sd_QVProgressHUDModeCustomView) updateIndicators();
}

void sd_QVProgressHUD::setContentColor(const ui::ColorRef& color) {
  if (sameHUDColor(color, contentColor_)) return;
  contentColor_ = color;
  // A null colour is stored, but updateViewsForColor returns at once, so the views keep their
  // previous colours.
  updateViewsForColor(color);
}

void sd_QVProgressHUD::setMargin(double margin) {
  if (margin == margin_) return;
  margin_ = margin;
  setNeedsUpdateConstraints();
}

void sd_QVProgressHUD::setOffset(cg::Point offset) {
  if (offset == offset_) return;
  offset_ = offset;
  setNeedsUpdateConstraints();
}

void sd_QVProgressHUD::setMinSize(cg::Size size) {
  if (size == minSize_) return;
  minSize_ = size;
  setNeedsUpdateConstraints();
}

void sd_QVProgressHUD::setProgressObject(const ns::ProgressRef& progress) {
  if (progress == progressObject_) return;
  progressObject_ = progress;
  // A non-null object starts polling at once, whether or not the HUD is showing; a null one tears
  // the link down.
  setProgressDisplayLinkEnabled(true);
}

bool sd_QVProgressHUD::disd_QVackground() const {
  // True only for the solid style with a colour equal to dimColor(); any other solid colour counts
  // as not dimmed.
  return backgroundView_->style() == sd_QVBackgroundStyleSolidColor && sameHUDColor(backgroundView_->color(), dimColor());
}

void sd_QVProgressHUD::setDisd_QVackground(bool dim) {
  // Both values force the solid style; false gives a clear backdrop rather than restoring a
  // previous style.
  backgroundView_->setStyle(sd_QVBackgroundStyleSolidColor);
  backgroundView_->setColor(dim ? dimColor() : ui::Color::clearColor());
}

// ---- progress object ----

void sd_QVProgressHUD::setProgressDisplayLinkEnabled(bool enabled) {
  // A link exists only while enabled and a progress object is set; an existing link is reused
  // rather than replaced.
  if (enabled && progressObject_) {
    if (!progressObjectDisplayLink_.lock()) {
      std::weak_ptr<sd_QVProgressHUD> weak = sharedFromThis<sd_QVProgressHUD>();
      // Weak capture, so the link's target never keeps the HUD alive.
      setProgressObjectDisplayLink(HudDisplayLink::displayLinkWithTarget([weak] {
        if (auto hud = weak.lock()) hud->updateProgressFromProgressObject();
      }));
    }
  } else {
    setProgressObjectDisplayLink(nullptr);
  }
}

void sd_QVProgressHUD::setProgressObjectDisplayLink(const std::shared_ptr<HudDisplayLink>& link) {
  auto current = progressObjectDisplayLink_.lock();
  // Setting the same link does nothing; a replaced link is invalidated before the new one is added
  // to the main run loop.
  if (link == current) return;
  if (current) current->invalidate();
  progressObjectDisplayLink_ = link;
  if (link) link->addToRunLoop(ns::RunLoop::main(), ns::NSDefaultRunLoopMode);
}

void sd_QVProgressHUD::updateProgressFromProgressObject() {
  // Each tick copies fractionCompleted into progress_; setProgress ignores repeats, so the
  // indicator is touched only when the fraction changes.
  if (progressObject_) setProgress(static_cast<float>(progressObject_->fractionCompleted()));
}

// ---- views ----

void sd_QVProgressHUD::setupViews() {
  // Read after commonInit set contentColor_, so the labels and button start in the
  // version-dependent default colour.
  ui::ColorRef defaultColor = contentColor_;

  // The backdrop follows the HUD's size by autoresizing, while the bezel below is placed only by
  // constraints.
  backgroundView_ = sd_QVBackgroundView::initWithFrame(bounds());
  backgroundView_->setStyle(sd_QVBackgroundStyleSolidColor);
  backgroundView_->ui::View::setBackgroundColor(ui::Color::clearColor());
  backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  backgroundView_->setAlpha(0);
  addSubview(backgroundView_);

  bezelView_ = sd_QVBackgroundView::initWithFrame(cg::Rect());
  bezelView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  bezelView_->layer()->setCornerRadius(5);
  bezelView_->setAlpha(0);
  addSubview(bezelView_);
  // Needs bezelView_, so it comes right after the bezel is created.
  updateBezelMotionEffects();

  label_ = std::make_shared<ui::Label>(cg::Rect());
  label_->setAdjustsFontSizeToFitWidth(false);
  label_->setTextAlignment(ui::TextAlignment::Center);
  label_->setTextColor(defaultColor);
  label_->setFont(ui::Font::boldSystemFontOfSize(kDefaultLabelFontSize));
  label_->setOpaque(false);
  label_->ui::View::setBackgroundColor(ui::Color::clearColor());

  detailsLabel_ = std::make_shared<ui::Label>(cg::Rect());
  detailsLabel_->setAdjustsFontSizeToFitWidth(false);
  detailsLabel_->setTextAlignment(ui::TextAlignment::Center);
  detailsLabel_->setTextColor(defaultColor);
  detailsLabel_->setNumberOfLines(0);
  detailsLabel_->setFont(ui::Font::boldSystemFontOfSize(kDefaultDetailsLabelFontSize));
  detailsLabel_->setOpaque(false);
  detailsLabel_->ui::View::setBackgroundColor(ui::Color::clearColor());

  button_ = std::make_shared<sd_QVProgressHUDRoundedButton>(cg::Rect());
  button_->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
  button_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(kDefaultDetailsLabelFontSize));
  button_->setTitleColor(defaultColor, ui::ControlStateNormal);

  // Compression resistance 998 sits below the 999 side margins, so a long label is squeezed to fit
  // inside the margins. It sits above the 997 minimum-size and square constraints, so content size
  // wins over those.
  for (const ui::ViewRef& view : {ui::ViewRef(label_), ui::ViewRef(detailsLabel_), ui::ViewRef(button_)}) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setContentCompressionResistancePriority(998, ui::LayoutConstraintAxisHorizontal);
    view->setContentCompressionResistancePriority(998, ui::LayoutConstraintAxisVertical);
    bezelView_->addSubview(view);
  }

  // The spacers are hidden but still take part in layout; updateConstraints sizes them to centre
  // the stack vertically.
  topSpacer_ = std::make_shared<ui::View>(cg::Rect());
  topSpacer_->setTranslatesAutoresizingMaskIntoConstraints(false);
  topSpacer_->setHidden(true);
  bezelView_->addSubview(topSpacer_);

  bottomSpacer_ = std::make_shared<ui::View>(cg::Rect());
  bottomSpacer_->setTranslatesAutoresizingMaskIntoConstraints(false);
  bottomSpacer_->setHidden(true);
  bezelView_->addSubview(bottomSpacer_);
}

void sd_QVProgressHUD::updateIndicators() {
  // A working copy; indicator_ is set from it only after the switch.
  ui::ViewRef indicator = indicator_;
  bool isActivityIndicator = std::dynamic_pointer_cast<HudActivityIndicatorView>(indicator) != nullptr;
  bool isRoundIndicator = std::dynamic_pointer_cast<sd_QVRoundProgressView>(indicator) != nullptr;

  switch (mode_) {
    case sd_QVProgressHUDModeIndeterminate:
      if (!isActivityIndicator) {
        if (indicator) indicator->removeFromSuperview();
        // The large white style is a starting point; updateViewsForColor sets its colour
        // afterwards.
        auto spinner = std::make_shared<HudActivityIndicatorView>(HudActivityIndicatorViewStyle::WhiteLarge);
        spinner->startAnimating();
        indicator = spinner;
        bezelView_->addSubview(indicator);
      }
      break;
    case sd_QVProgressHUDModeDeterminateHorizontalBar:
      // A new bar every time.
      if (indicator) indicator->removeFromSuperview();
      indicator = std::make_shared<sd_QVBarProgressView>();
      bezelView_->addSubview(indicator);
      break;
    case sd_QVProgressHUDModeDeterminate:
    case sd_QVProgressHUDModeAnnularDeterminate:
      if (!isRoundIndicator) {
        if (indicator) indicator->removeFromSuperview();
        indicator = std::make_shared<sd_QVRoundProgressView>();
        bezelView_->addSubview(indicator);
      }
      // Only Annular sets the flag here; the same round view serves both round modes.
      if (mode_ == sd_QVProgressHUDModeAnnularDeterminate)
        std::static_pointer_cast<sd_QVRoundProgressView>(indicator)->setAnnular(true);
      break;
    case sd_QVProgressHUDModeCustomView:
      // The same custom view is kept in place; a null customView_ leaves the mode with no
      // indicator.
      if (indicator != customView_) {
        if (indicator) indicator->removeFromSuperview();
        indicator = customView_;
        if (indicator) bezelView_->addSubview(indicator);
      }
      break;
    case sd_QVProgressHUDModeText:
      // Text mode removes the indicator, so the stack is just the spacers, labels and button.
      if (indicator) indicator->removeFromSuperview();
      indicator = nullptr;
      break;
  }
  indicator_ = indicator;

  if (indicator) {
    indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A new indicator starts at the current progress. For example, switching to the bar at 0.6
    // draws 0.6 at once.
    if (takesProgress(indicator)) objc::setValueForKey(*indicator, ns::Value(progress_), "progress");
    indicator->setContentCompressionResistancePriority(998, ui::LayoutConstraintAxisHorizontal);
    indicator->setContentCompressionResistancePriority(998, ui::LayoutConstraintAxisVertical);
  }
  // The stack has changed, so recolour the new indicator and rebuild the constraints.
  updateViewsForColor(contentColor_);
  setNeedsUpdateConstraints();
}

void sd_QVProgressHUD::updateViewsForColor(const ui::ColorRef& color) {
  // A null colour changes nothing, so the views keep whatever colours they had.
  if (!color) return;
  label_->setTextColor(color);
  detailsLabel_->setTextColor(color);
  button_->setTitleColor(color, ui::ControlStateNormal);

  // When set, activityIndicatorColor_ colours every kind of indicator, not only the spinner;
  // otherwise the content colour is used.
  ui::ColorRef indicatorColor = activityIndicatorColor_ ? activityIndicatorColor_ : color;
  // A colour given to the indicator's appearance proxy wins over the content colour.
  auto proxy = [](const char* viewClass, const char* key) { return HudAppearance::color(viewClass, kHudClassName, key); };
  if (auto spinner = std::dynamic_pointer_cast<HudActivityIndicatorView>(indicator_)) {
    ui::ColorRef p = proxy("HudActivityIndicatorView", "color");
    spinner->setColor(p ? p : indicatorColor);
  } else if (auto round = std::dynamic_pointer_cast<sd_QVRoundProgressView>(indicator_)) {
    ui::ColorRef tint = proxy("sd_QVRoundProgressView", "progressTintColor");
    ui::ColorRef background = proxy("sd_QVRoundProgressView", "backgroundTintColor");
    round->setProgressTintColor(tint ? tint : indicatorColor);
    // Without a proxy value, the round view's track is the indicator colour at alpha 0.1.
    round->setBackgroundTintColor(background ? background : indicatorColor->colorWithAlphaComponent(0.1));
  } else if (auto bar = std::dynamic_pointer_cast<sd_QVBarProgressView>(indicator_)) {
    ui::ColorRef progress = proxy("sd_QVBarProgressView", "progressColor");
    ui::ColorRef line = proxy("sd_QVBarProgressView", "lineColor");
    bar->setProgressColor(progress ? progress : indicatorColor);
    // progressRemainingColor is not set here, so it stays whatever the bar was given.
    bar->setLineColor(line ? line : indicatorColor);
  } else if (indicator_) {
    // Any other indicator, such as a custom view, is tinted.
    indicator_->setTintColor(indicatorColor);
  }
}

void sd_QVProgressHUD::updateBezelMotionEffects() {
  if (defaultMotionEffectsEnabled_) {
    bezelView_->addMotionEffect(hudCenterTiltGroup(HudInterpolatingMotionEffectTypeTiltAlongHorizontalAxis,
                                                   HudInterpolatingMotionEffectTypeTiltAlongVerticalAxis));
  } else {
    // Iterates a copy of the list, so removing effects does not change the vector being walked.
    for (auto& effect : std::vector<objc::ObjectRef>(bezelView_->motionEffects())) bezelView_->removeMotionEffect(effect);
  }
}

// ---- layout ----

void sd_QVProgressHUD::applyPriority(ui::LayoutPriority priority, const std::vector<ui::LayoutConstraintRef>& constraints) {
  for (auto& c : constraints) c->setPriority(priority);
}

void sd_QVProgressHUD::updateConstraints() {
  using ui::LayoutAttribute;
  ui::ViewRef self = sharedFromThis<ui::View>();
  ui::ViewRef bezel = bezelView_;
  // Supplies the "margin" name used in the visual format strings below.
  ns::Dictionary metrics{{"margin", margin_}};

  // Top to bottom: top spacer, indicator when present, label, details label, button, bottom
  // spacer.
  std::vector<ui::ViewRef> subviews{topSpacer_, label_, detailsLabel_, button_, bottomSpacer_};
  if (indicator_) subviews.insert(subviews.begin() + 1, indicator_);

  // Start afresh.
  removeConstraints(std::vector<ui::LayoutConstraintRef>(constraints()));
  // From the bezel, only the constraints recorded in bezelConstraints_ are removed, leaving any
  // others it holds.
  topSpacer_->removeConstraints(std::vector<ui::LayoutConstraintRef>(topSpacer_->constraints()));
  bottomSpacer_->removeConstraints(std::vector<ui::LayoutConstraintRef>(bottomSpacer_->constraints()));
  if (!bezelConstraints_.empty()) {
    bezel->removeConstraints(bezelConstraints_);
    bezelConstraints_.clear();
  }

  // The bezel is centred, moved by the offset, unless it would not fit.
  std::vector<ui::LayoutConstraintRef> centering{
      equal(bezel, LayoutAttribute::CenterX, self, LayoutAttribute::CenterX, offset_.x),
      equal(bezel, LayoutAttribute::CenterY, self, LayoutAttribute::CenterY, offset_.y)};
  // Centring at 998 loses to the 999 margin constraints. Example: offset_.y of 1000 in a 600-high
  // HUD would push the bezel off screen, so it stops at margin_ from the edge instead.
  applyPriority(998, centering);
  addConstraints(centering);

  // It keeps at least the margin from the HUD's edges.
  std::map<std::string, ui::ViewRef> bezelViews{{"bezel", bezel}};
  std::vector<ui::LayoutConstraintRef> sides =
      ui::LayoutConstraint::constraintsWithVisualFormat("|-(>=margin)-[bezel]-(>=margin)-|", 0, metrics, bezelViews);
  for (auto& c : ui::LayoutConstraint::constraintsWithVisualFormat("V:|-(>=margin)-[bezel]-(>=margin)-|", 0, metrics,
                                                                   bezelViews))
    sides.push_back(c);
  applyPriority(999, sides);
  addConstraints(sides);

  std::vector<ui::LayoutConstraintRef> bezelList;
  // Applied when either dimension is nonzero. For example {100, 0} adds width >= 100 and height >=
  // 0.
  if (!(minSize_.width == 0 && minSize_.height == 0)) {
    std::vector<ui::LayoutConstraintRef> minimum{
        ui::LayoutConstraint::constraintWithItem(bezel, LayoutAttribute::Width, ui::LayoutRelation::GreaterThanOrEqual,
                                                 nullptr, LayoutAttribute::NotAnAttribute, 1, minSize_.width),
        ui::LayoutConstraint::constraintWithItem(bezel, LayoutAttribute::Height, ui::LayoutRelation::GreaterThanOrEqual,
                                                 nullptr, LayoutAttribute::NotAnAttribute, 1, minSize_.height)};
    applyPriority(997, minimum);
    bezelList.insert(bezelList.end(), minimum.begin(), minimum.end());
  }
  // Height equal to width, at 997, so content that needs more room in one direction breaks the
  // square rather than being squeezed.
  if (square_) {
    auto squareConstraint = equal(bezel, LayoutAttribute::Height, bezel, LayoutAttribute::Width);
    squareConstraint->setPriority(997);
    bezelList.push_back(squareConstraint);
  }

  // The spacers take what is left above and below the content, equally.
  topSpacer_->addConstraint(ui::LayoutConstraint::constraintWithItem(
      topSpacer_, LayoutAttribute::Height, ui::LayoutRelation::GreaterThanOrEqual, nullptr,
      LayoutAttribute::NotAnAttribute, 1, margin_));
  bottomSpacer_->addConstraint(ui::LayoutConstraint::constraintWithItem(
      bottomSpacer_, LayoutAttribute::Height, ui::LayoutRelation::GreaterThanOrEqual, nullptr,
      LayoutAttribute::NotAnAttribute, 1, margin_));
  // Equal spacer heights split the leftover bezel height evenly, so the content sits vertically
  // centred.
  bezelList.push_back(equal(topSpacer_, LayoutAttribute::Height, bottomSpacer_, LayoutAttribute::Height));

  // The stack: each item centred and inside the margins, one below the other.
  std::vector<ui::LayoutConstraintRef> padding;
  for (std::size_t i = 0; i < subviews.size(); ++i) {
    const ui::ViewRef& view = subviews[i];
    bezelList.push_back(equal(view, LayoutAttribute::CenterX, bezel, LayoutAttribute::CenterX));
    for (auto& c : ui::LayoutConstraint::constraintsWithVisualFormat("|-(>=margin)-[view]-(>=margin)-|", 0, metrics,
                                                                     {{"view", view}}))
      bezelList.push_back(c);
    // Only the first item, the top spacer, is pinned to the bezel top, and only the last, the
    // bottom spacer, to its bottom, so the bezel height is the sum of the stack.
    if (i == 0) {
      bezelList.push_back(equal(view, LayoutAttribute::Top, bezel, LayoutAttribute::Top));
    } else if (i == subviews.size() - 1) {
      bezelList.push_back(equal(view, LayoutAttribute::Bottom, bezel, LayoutAttribute::Bottom));
    }
    if (i > 0) {
      // Each top-to-bottom gap starts at 0 and is collected so updatePaddingConstraints can set it
      // to 0 or 4.
      auto gap = equal(view, LayoutAttribute::Top, subviews[i - 1], LayoutAttribute::Bottom);
      bezelList.push_back(gap);
      padding.push_back(gap);
    }
  }

  bezel->addConstraints(bezelList);
  // Recorded so the next run removes exactly these from the bezel.
  bezelConstraints_ = bezelList;
  paddingConstraints_ = padding;

  // Sets the gaps before the superclass finishes the constraint pass.
  updatePaddingConstraints();
  ui::View::updateConstraints();
}

void sd_QVProgressHUD::layoutSubviews() {
  // When constraints are about to be rebuilt, updateConstraints sets the padding itself; otherwise
  // recompute it here, since an item's size or visibility may have changed since then.
  if (!needsUpdateConstraints()) updatePaddingConstraints();
  // The platform solves the whole subtree as one system, so the bezel grows around its content.
  ui::View::layoutSubviews();
}

void sd_QVProgressHUD::updatePaddingConstraints() {
  // Items that show are 4 points apart; empty ones take no space.
  bool hasVisibleAncestors = false;
  for (auto& padding : paddingConstraints_) {
    ui::ViewRef first = padding->firstItem();
    ui::ViewRef second = padding->secondItem();
    if (!first || !second) continue;
    bool firstVisible = visibleInStack(first);
    bool secondVisible = visibleInStack(second);
    double constant = firstVisible && (secondVisible || hasVisibleAncestors) ? kDefaultPadding : 0;
    if (padding->constant() != constant) padding->setConstant(constant);
    // Records whether any item so far, counting down the stack, has been visible.
    hasVisibleAncestors |= secondVisible;
  }
}

// Makes these properties reachable by name through key-value calls, and lets the runtime create a
// HUD through initWithFrame, so commonInit always runs.
OBJC_REGISTER(sd_QVProgressHUD, UIView) {
  cls.factory([] { return sd_QVProgressHUD::initWithFrame(cg::Rect()); });
  ui::detail::accessor(cls, "mode", &sd_QVProgressHUD::mode, &sd_QVProgressHUD::setMode);
  ui::detail::accessor(cls, "progress", &sd_QVProgressHUD::progress, &sd_QVProgressHUD::setProgress);
  ui::detail::accessor(cls, "margin", &sd_QVProgressHUD::margin, &sd_QVProgressHUD::setMargin);
  ui::detail::accessor(cls, "graceTime", &sd_QVProgressHUD::graceTime, &sd_QVProgressHUD::setGraceTime);
  ui::detail::accessor(cls, "minShowTime", &sd_QVProgressHUD::minShowTime, &sd_QVProgressHUD::setMinShowTime);
  ui::detail::accessor(cls, "contentColor", &sd_QVProgressHUD::contentColor, &sd_QVProgressHUD::setContentColor);
  ui::detail::accessor(cls, "removeFromSuperViewOnHide", &sd_QVProgressHUD::removeFromSuperViewOnHide,
                       &sd_QVProgressHUD::setRemoveFromSuperViewOnHide);
}
