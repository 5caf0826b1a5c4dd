/*
 * Implements the shared floating control. A mutex-guarded, process-wide slot holds the one
 * AccTouch, which getInstance makes on the main thread and the static show, hide and frame calls
 * reach. initWithFrameImg wires a pan recogniser to locationChanged and a tap recogniser to
 * onClick. Both end in changBoundsabovePanPoint, which asks edgeSnapFor where to rest, animates
 * there, then arms timer_ so changeToHiddenLocationWithPoint slides the control half off later. A
 * separate countdown_ timer calls TimeDownWithNum once a second until zero, then hides the
 * control; showCenterVc opens the panel in its own window_ at the control's level.
 */
#include "accelerator/touch/AccTouch.h"

#include <mutex>

#include "accelerator/AccTool.h"
#include "accelerator/touch/AccController.h"
#include "accelerator/touch/EdgeSnap.h"
#include "platform/core/TextValues.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace accelerator {

namespace {

// kSnapDuration is the glide to the edge in seconds, kHideDelay the wait after the glide before
// the half-hide, kHideDuration the half-hide slide, and kControlSize the side of the square
// control in points.
constexpr double kSnapDuration = 0.2;
constexpr double kHideDelay = 3.0;
constexpr double kHideDuration = 0.5;
constexpr double kControlSize = 50;

std::mutex gInstanceMutex;
std::shared_ptr<AccTouch>& sharedSlot() {
  // The slot is allocated on the heap and never deleted, so it is never destroyed at exit, not
  // even after other statics are gone.
  static auto* slot = new std::shared_ptr<AccTouch>;
  return *slot;
}

std::shared_ptr<AccTouch> existingInstance() {
  // A copy is taken under the lock, so the caller keeps its own reference even if resetForTesting
  // empties the slot right after.
  std::lock_guard lock(gInstanceMutex);
  return sharedSlot();
}

// The icon fills the middle three fifths of the control.
cg::Rect iconFrame(cg::Size size) {
  // For a 50×50 control this gives origin (10, 10) and size 30×30.
  return cg::Rect(size.width * 0.2, size.height * 0.2, size.width * 0.6, size.height * 0.6);
}

}  // namespace

AccTouch::AccTouch(const cg::Rect& frame) : ui::Window(frame) {}

AccTouch::~AccTouch() {
  // Both timers are invalidated so neither fires into a destroyed control; their handlers already
  // hold only weak references.
  if (timer_) timer_->invalidate();
  if (countdown_) countdown_->invalidate();
}

std::shared_ptr<AccTouch> AccTouch::getInstance() {
  // Fast path: an existing control is returned on any thread without touching the UI.
  if (auto control = existingInstance()) return control;
  if (!ns::RunLoop::isMainThread()) {
    // A window is made on the main thread only: hand the creation over.
    dispatch::async(dispatch::main(), [] { getInstance(); });
    // The queued call drops its result; it only fills the slot for later callers.
    return nullptr;
  }
  double height = ui::Screen::mainScreen()->bounds().size.height;
  // The control starts at the left edge a third of the way down, e.g. origin (0, 270.67) on an
  // 812-point-tall screen. It is built outside the lock because initWithFrameImg does UI work and
  // starts the snap animation.
  auto control = initWithFrameImg(cg::Rect(0, height / 3, kControlSize, kControlSize), AccTool::share()->float_icon());
  std::lock_guard lock(gInstanceMutex);
  // The first one made stays the shared one (a creation handed over may arrive after a direct one).
  if (!sharedSlot()) sharedSlot() = control;
  else control->setHidden(true);
  return sharedSlot();
}

void AccTouch::showAssistiveTouch() {
  // Off the main thread the whole call, creation included, moves to the main queue.
  if (!ns::RunLoop::isMainThread()) return dispatch::async(dispatch::main(), &AccTouch::showAssistiveTouch);
  auto control = getInstance();
  // On the main thread getInstance always returns a control, so the captured pointer is never null
  // and keeps the control alive until the block runs.
  dispatch::async(dispatch::main(), [control] { control->setHidden(false); });
}

void AccTouch::hideAssistiveTouch() {
  if (!ns::RunLoop::isMainThread()) return dispatch::async(dispatch::main(), &AccTouch::hideAssistiveTouch);
  auto control = getInstance();
  dispatch::async(dispatch::main(), [control] { control->setHidden(true); });
}

void AccTouch::setFrameWithCorner(const cg::Rect& frame, double corner) {
  UI_ASSERT_MAIN();
  // This must run on the main thread, where getInstance makes the control if needed; the pending
  // hide timer is left as it was.
  auto control = getInstance();
  control->setFrame(frame);
  control->layer()->setCornerRadius(corner);
  control->setClipsToBounds(true);
  control->imageView_->setFrame(iconFrame(frame.size));
}

void AccTouch::resetForTesting() {
  std::shared_ptr<AccTouch> control;
  {
    std::lock_guard lock(gInstanceMutex);
    // The control is swapped out under the lock and torn down outside it, so the UI calls below
    // run unlocked and any getInstance after this point makes a new control.
    control.swap(sharedSlot());
  }
  if (!control) return;
  // The panel, the pending hide and the countdown are all stopped before hiding, so no timer acts
  // on the dropped control.
  control->hideCenterVc();
  control->cancelHiddenAndResetTimer();
  if (control->countdown_) control->countdown_->invalidate();
  control->setHidden(true);
}

std::shared_ptr<AccTouch> AccTouch::initWithFrameImg(const cg::Rect& frame, const ui::ImageRef& image) {
  UI_ASSERT_MAIN();
  auto self = std::make_shared<AccTouch>(frame);
  // theme_ is still 0 on a new object, so every new control starts in the theme-0 colour until
  // setTheme runs.
  self->setBackgroundColor(self->theme_color());
  // The game's level (the key window is the topmost full-screen one, never a floating window).
  auto key = ui::Application::sharedApplication()->keyWindow();
  self->setWindowLevel(key ? key->windowLevel() : ui::WindowLevelNormal);
  // A radius of half the height turns the square into a circle; setFrameWithCorner may change it
  // later.
  self->layer()->setCornerRadius(frame.size.height / 2);
  self->setClipsToBounds(true);

  // Handlers hold a weak reference so the recognisers the window keeps do not keep the window
  // alive in turn.
  std::weak_ptr<AccTouch> weak = self;
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  pan->setDelaysTouchesBegan(true);
  pan->addHandler([weak](ui::GestureRecognizer& r) {
    if (auto control = weak.lock()) control->locationChanged(r);
  });
  self->addGestureRecognizer(pan);
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  tap->addHandler([weak](ui::GestureRecognizer& r) {
    if (auto control = weak.lock()) control->onClick(r);
  });
  self->addGestureRecognizer(tap);

  auto root = std::make_shared<ui::ViewController>();
  self->setRootViewController(root);
  root->view()->setFrame(self->bounds());
  self->imageView_ = std::make_shared<ui::ImageView>(iconFrame(frame.size));
  self->imageView_->setImage(image);
  self->imageView_->setContentMode(ui::ViewContentMode::ScaleAspectFill);
  root->view()->addSubview(self->imageView_);

  // The snap starts from the frame's origin, not its centre. From (0, 270.67) the side distance 0
  // beats the vertical 270.67, so the control rests on the left edge.
  self->changBoundsabovePanPoint(frame.origin);
  self->setHidden(false);
  return self;
}

void AccTouch::setTheme(std::uint64_t theme) {
  theme_ = theme;
  // The notification is posted synchronously with theme_ already updated, so observers see the new
  // value while the background still has the old colour.
  ns::NotificationCenter::defaultCenter().postNotificationName(kAccThemeChangeNotification);
  setBackgroundColor(theme_color());
}

ui::ColorRef AccTouch::theme_color() const {
  switch (theme_) {
    // Components are 0–255 values scaled to 0–1, e.g. 73/255 ≈ 0.286.
    case 0: return ui::Color::colorWithRed(73 / 255.0, 155 / 255.0, 248 / 255.0, 1);
    case 1: return ui::Color::colorWithRed(0, 175 / 255.0, 102 / 255.0, 1);
    case 2: return ui::Color::colorWithRed(1, 192 / 255.0, 0, 1);
    case 3: return ui::Color::colorWithRed(1, 146 / 255.0, 50 / 255.0, 1);
    default: return ui::Color::colorWithRed(1, 0.5, 0, 1);  // the platform's standard orange
  }
}

// ---- countdown --------------------------------------------------------------------------------

std::shared_ptr<ui::Label> AccTouch::timelab() {
  // The label is made lazily from the icon's frame at first use and kept; startTimeDown adds it to
  // the icon.
  if (!timelab_) timelab_ = std::make_shared<ui::Label>(imageView_->frame());
  return timelab_;
}

void AccTouch::startTimeDown() {
  UI_ASSERT_MAIN();
  imageView_->addSubview(timelab());
  TimeDownWithNum("10");
}

void AccTouch::TimeDownWithNum(const std::string& number) {
  // Text that integerValue reads as 0 or less ends at once. "10" shows 10, 9 … 1, and at 0 the
  // label is removed and the control hidden, about ten seconds in all.
  std::int64_t value = ns::integerValue(number);
  // Any earlier countdown is dropped first, so a new call restarts from its number instead of
  // running two countdowns.
  if (countdown_) countdown_->invalidate();
  countdown_.reset();
  if (value <= 0) {
    timelab()->removeFromSuperview();
    // This hides the shared control, which resetForTesting may have replaced with another one.
    hideAssistiveTouch();
    return;
  }
  timelab()->setText(number);
  std::weak_ptr<AccTouch> weak = sharedFromThis<AccTouch>();
  // The timer is one-shot; each tick schedules the next by calling back with value − 1 as text,
  // and the weak capture stops the timer from keeping the control alive.
  countdown_ = ns::Timer::scheduledTimer(1.0, false, [weak, value](const std::shared_ptr<ns::Timer>&) {
    if (auto control = weak.lock()) control->TimeDownWithNum(std::to_string(value - 1));
  });
}

// ---- drag, snap and half-hide -----------------------------------------------------------------

cg::Point AccTouch::panLocation(ui::GestureRecognizer& pan) const {
  if (auto key = ui::Application::sharedApplication()->keyWindow()) return pan.locationInView(key);
  // No key window to measure in: the screen's points.
  cg::Point own = pan.locationInView(nullptr);
  // With the window at origin (0, 270), a point (10, 5) becomes (10, 275).
  return {own.x + frame().origin.x, own.y + frame().origin.y};
}

void AccTouch::locationChanged(ui::GestureRecognizer& pan) {
  // Began restores full opacity, Changed moves the centre under the finger on every update, and
  // only Ended snaps to an edge.
  switch (pan.state()) {
    case ui::GestureRecognizerState::Began: setAlpha(1); break;
    case ui::GestureRecognizerState::Changed: setCenter(panLocation(pan)); break;
    case ui::GestureRecognizerState::Ended: changBoundsabovePanPoint(panLocation(pan)); break;
    default: break;  // cancelled or failed: the control stays where the drag left it
  }
}

void AccTouch::changBoundsabovePanPoint(cg::Point point) {
  // Any pending half-hide is cancelled first, so a control dragged or tapped while a hide is
  // pending does not slide away mid-use.
  cancelHiddenAndResetTimer();
  cg::Size screen = ui::Screen::mainScreen()->bounds().size;
  long orientation = static_cast<long>(ui::Application::sharedApplication()->statusBarOrientation());
  // Half the width serves for both axes; the control is square.
  EdgeSnap snap = edgeSnapFor(point, screen, bounds().size.width / 2, orientation);
  std::weak_ptr<AccTouch> weak = sharedFromThis<AccTouch>();
  ui::View::animateWithDuration(
      kSnapDuration,
      [weak, snap] {
        if (auto control = weak.lock()) {
          control->setCenter(snap.resting);
          control->setAlpha(1);
        }
      },
      [weak, snap](bool) {
        auto control = weak.lock();
        if (!control) return;
        // One hide pending at a time: a glide that was overtaken leaves no timer of its own.
        control->cancelHiddenAndResetTimer();
        // The hidden point travels as floats in a dictionary, the form
        // changeToHiddenLocationWithPoint reads back.
        ns::Dictionary userInfo{{"x", static_cast<float>(snap.hidden.x)}, {"y", static_cast<float>(snap.hidden.y)}};
        // Three seconds after the glide ends, the control slides to snap.hidden; timer_ is the
        // handle that cancelHiddenAndResetTimer invalidates.
        control->timer_ = ns::Timer::scheduledTimer(kHideDelay, false, [weak, userInfo](const std::shared_ptr<ns::Timer>&) {
          if (auto self = weak.lock()) self->changeToHiddenLocationWithPoint(userInfo);
        });
      });
}

void AccTouch::cancelHiddenAndResetTimer() {
  if (timer_) timer_->invalidate();
  // Resetting the pointer leaves no handle behind, so a later call has nothing stale to
  // invalidate.
  timer_.reset();
}

void AccTouch::changeToHiddenLocationWithPoint(const ns::Dictionary& userInfo) {
  // A missing key or a non-number entry reads as 0.
  auto coordinate = [&](const char* key) -> float {
    ns::Value value = userInfo.objectForKey(key);
    auto number = value.number();
    return number ? number->floatValue() : 0.0f;
  };
  cg::Point hidden{coordinate("x"), coordinate("y")};
  std::weak_ptr<AccTouch> weak = sharedFromThis<AccTouch>();
  ui::View::animateWithDuration(
      kHideDuration,
      [weak, hidden] {
        if (auto control = weak.lock()) control->setCenter(hidden);
      },
      [weak](bool) {
        // After the slide, the timer that triggered it is released.
        if (auto control = weak.lock()) control->cancelHiddenAndResetTimer();
      });
}

void AccTouch::onClick(ui::GestureRecognizer&) {
  // A tap re-snaps from the current centre, which brings a half-hidden control back to rest and
  // re-arms the hide, then opens the panel.
  changBoundsabovePanPoint(center());
  showCenterVc();
}

// ---- the panel --------------------------------------------------------------------------------

void AccTouch::showCenterVc() {
  UI_ASSERT_MAIN();
  auto panel = std::make_shared<AccController>();
  auto navigation = ui::NavigationController::withRootViewController(panel);
  // A clear background with the bar hidden lets the window's dimmed backdrop show around the
  // panel.
  navigation->view()->setBackgroundColor(ui::Color::clearColor());
  navigation->setNavigationBarHidden(true);

  // A panel already open goes away with its window.
  if (window_) window_->setHidden(true);
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  // The panel uses the control's level, so it covers the game as the control does; its backdrop is
  // 30% black.
  window_->setWindowLevel(windowLevel());
  window_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.3));
  window_->setRootViewController(navigation);
  window_->setHidden(false);
}

void AccTouch::hideCenterVc() {
  UI_ASSERT_MAIN();
  if (!window_) return;
  // window_ is moved out first, so it is already empty when the hide runs and a second call
  // returns early.
  auto closing = std::move(window_);
  closing->resignKeyWindow();
  closing->setHidden(true);
}

OBJC_REGISTER(AccTouch, UIWindow) {}

}  // namespace accelerator
