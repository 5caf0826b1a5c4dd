/*
 * Implements the shared status HUD: one lazily made instance, class calls that forward to it, and
 * views that are built on demand. Shows and dismissals are queued on the main operation queue and
 * hold the instance weakly. Each show places the control view, chooses an image, ring or spinner,
 * sizes the panel with updateHUDFrame, places it with positionHUD, and then fades it in.
 * Visibility is read from the alpha of the panel's content view, which both show and dismiss test
 * to tell whether the other ran in between. The view getters reapply style, colours and sizes on
 * every call, so calling them also refreshes the views.
 */
#include "ui/hud/SPWProgressHUD.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "platform/core/Utf16.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Operation.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/RuntimeSupport.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "ui/hud/HudAccessibility.h"
#include "ui/hud/HudActivityIndicatorView.h"
#include "ui/hud/HudResources.h"
#include "ui/hud/HudSystem.h"
#include "ui/hud/SPWIndefiniteAnimatedView.h"

namespace {

// The appear scale and its single-precision inverse.
constexpr double kZoomScale = 1.3;
// Applied after kZoomScale it brings the scale back to 1 up to float rounding, since 1.3 × 0.7692…
// is only about 1.
constexpr double kUnzoomScale = static_cast<float>(1 / 1.3);

// Padding inside the panel around its content and label (12 points), and the gap between the image
// or spinner and the label (8 points).
constexpr double kVerticalSpacing = 12;
constexpr double kHorizontalSpacing = 12;
constexpr double kLabelSpacing = 8;

// Every view of the panel can be flexible in its margins (45).
constexpr unsigned kFlexibleMargins = ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                      ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin;

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A null label and an empty label both count as no text; this choice decides the ring radius and
// the panel layout.
bool hasText(const ui::LabelRef& label) { return label && !label->text().empty(); }

// Disables actions for the transaction, so layer property changes take effect at once instead of
// animating implicitly.
void withoutImplicitAnimations(const std::function<void()>& body) {
  ca::Transaction::begin();
  ca::Transaction::setDisableActions(true);
  body();
  ca::Transaction::commit();
}

// Queues the block on the main queue, so it runs after the current call returns rather than inside
// it.
void onMainOperationQueue(std::function<void()> block) {
  ns::OperationQueue::mainQueue()->addOperationWithBlock(std::move(block));
}

ui::ApplicationRef application() { return ui::Application::sharedApplication(); }

}  // namespace

// ---- the shared instance ----

SPWProgressHUD::SPWProgressHUD(Token, const cg::Rect& frame)
    : ui::View(frame), maximumDismissTimeInterval_(std::numeric_limits<double>::max()) {}

// Removes every notification registration made for this object, so no handler outlives it.
SPWProgressHUD::~SPWProgressHUD() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<SPWProgressHUD> SPWProgressHUD::sharedView() {
  static std::once_flag once;
  // Lives as long as the process: never torn down behind views and timers at exit.
  static auto* shared = new std::shared_ptr<SPWProgressHUD>;
  // call_once makes the instance only once. Its frame is the key window's bounds at that moment,
  // or an empty rectangle when there is no key window.
  std::call_once(once, [] {
    cg::Rect frame;
    if (auto key = application()->keyWindow()) frame = key->bounds();
    auto hud = std::make_shared<SPWProgressHUD>(Token{}, frame);
    hud->commonInit();
    *shared = hud;
  });
  return *shared;
}

void SPWProgressHUD::commonInit() {
  isInitializing_ = true;
  // The HUD itself lets touches through; the full-window control view around it is what receives
  // them.
  setUserInteractionEnabled(false);
  activityCount_ = 0;
  progress_ = 0;

  // The HUD view itself stays clear; the panel takes the style's colours.
  backgroundColor_ = ui::Color::clearColor();
  foregroundColor_ = ui::Color::blackColor();
  // 40% black, the same dimming the Black mask type uses in backgroundView.
  backgroundLayerColor_ = ui::Color::colorWithWhite(0, 0.4);
  font_ = ui::Font::preferredFontForTextStyle(ui::FontTextStyleSubheadline);

  // Template pictures take the tint of the style.
  auto load = [](const char* name) {
    // A missing picture leaves its slot null, and showing it then gives a panel with text only.
    ui::ImageRef image = hudSResourcesImage(name);
    return image ? hudImageWithRenderingMode(image, HudImageRenderingMode::AlwaysTemplate) : nullptr;
  };
  infoImage_ = load("info");
  successImage_ = load("success");
  errorImage_ = load("error");

  // Both start transparent, so the first show fades them in and isVisible stays false until then.
  // Calling the getters also creates the background, panel and content views inside the HUD.
  backgroundView()->setAlpha(0);
  hudView()->contentView()->setAlpha(0);

  setAccessibilityIdentifier("SPWProgressHUD");
  setIsAccessibilityElement(true);
  isInitializing_ = false;
}

// ---- configuration ----

void SPWProgressHUD::instanceSetDefaultStyle(SPWHUDStyle style) {
  // The custom style fades the panel itself, so the panel starts transparent; the other styles
  // keep it opaque and fade its content view instead.
  if (!canSet()) return;
  defaultStyle_ = style;
  hudView()->setAlpha(style == SPWHUDStyleCustom ? 0 : 1);
}
void SPWProgressHUD::instanceSetDefaultMaskType(SPWHUDMaskType maskType) {
  if (canSet()) defaultMaskType_ = maskType;
}
void SPWProgressHUD::instanceSetDefaultAnimationType(SPWHUDAnimationType type) {
  if (canSet()) defaultAnimationType_ = type;
}
void SPWProgressHUD::instanceSetContainerView(const ui::ViewRef& view) {
  if (canSet()) containerView_ = view;
}
void SPWProgressHUD::instanceSetMinimumSize(cg::Size size) {
  if (canSet()) minimumSize_ = size;
}
void SPWProgressHUD::instanceSetRingThickness(double thickness) {
  if (canSet()) ringThickness_ = thickness;
}
void SPWProgressHUD::instanceSetRingRadius(double radius) {
  if (canSet()) ringRadius_ = radius;
}
void SPWProgressHUD::instanceSetRingNoTextRadius(double radius) {
  if (canSet()) ringNoTextRadius_ = radius;
}
void SPWProgressHUD::instanceSetCornerRadius(double radius) {
  if (canSet()) cornerRadius_ = radius;
}
void SPWProgressHUD::instanceSetFont(const ui::FontRef& font) {
  if (canSet()) font_ = font;
}
void SPWProgressHUD::instanceSetForegroundColor(const ui::ColorRef& color) {
  if (canSet()) foregroundColor_ = color;
}
void SPWProgressHUD::instanceSetBackgroundColor(const ui::ColorRef& color) {
  if (canSet()) backgroundColor_ = color;
}
void SPWProgressHUD::instanceSetBackgroundLayerColor(const ui::ColorRef& color) {
  if (canSet()) backgroundLayerColor_ = color;
}
// Like the maximum dismiss interval and haptics, this setting applies without the canSet check.
// The next imageView() call rebuilds the view at the new size.
void SPWProgressHUD::instanceSetImageViewSize(cg::Size size) { imageViewSize_ = size; }
void SPWProgressHUD::instanceSetInfoImage(const ui::ImageRef& image) {
  if (canSet()) infoImage_ = image;
}
void SPWProgressHUD::instanceSetSuccessImage(const ui::ImageRef& image) {
  if (canSet()) successImage_ = image;
}
void SPWProgressHUD::instanceSetErrorImage(const ui::ImageRef& image) {
  if (canSet()) errorImage_ = image;
}
void SPWProgressHUD::instanceSetViewForExtension(const ui::ViewRef& view) {
  if (canSet()) viewForExtension_ = view;
}
void SPWProgressHUD::instanceSetMinimumDismissTimeInterval(double interval) {
  if (canSet()) minimumDismissTimeInterval_ = interval;
}
// Starts at the largest double, so until it is set only the minimum bounds
// displayDurationForString.
void SPWProgressHUD::instanceSetMaximumDismissTimeInterval(double interval) { maximumDismissTimeInterval_ = interval; }
void SPWProgressHUD::instanceSetFadeInAnimationDuration(double duration) {
  if (canSet()) fadeInAnimationDuration_ = duration;
}
void SPWProgressHUD::instanceSetFadeOutAnimationDuration(double duration) {
  if (canSet()) fadeOutAnimationDuration_ = duration;
}
void SPWProgressHUD::instanceSetMaxSupportedWindowLevel(ui::WindowLevel level) {
  if (canSet()) maxSupportedWindowLevel_ = level;
}
void SPWProgressHUD::instanceSetHapticsEnabled(bool enabled) { hapticsEnabled_ = enabled; }
void SPWProgressHUD::instanceSetOffsetFromCenter(HudOffset offset) {
  if (canSet()) offsetFromCenter_ = offset;
}

// Invalidates any running timer before taking the new one, so at most one picture's auto-dismiss
// is pending; passing null only cancels.
void SPWProgressHUD::setFadeOutTimer(const std::shared_ptr<ns::Timer>& timer) {
  if (fadeOutTimer_) {
    fadeOutTimer_->invalidate();
    fadeOutTimer_.reset();
  }
  if (timer) fadeOutTimer_ = timer;
}

// ---- class operations ----

void SPWProgressHUD::setStatus(const Status& status) {
  UI_ASSERT_MAIN();
  sharedView()->instanceSetStatus(status);
}
void SPWProgressHUD::setDefaultStyle(SPWHUDStyle style) { sharedView()->instanceSetDefaultStyle(style); }
void SPWProgressHUD::setDefaultMaskType(SPWHUDMaskType maskType) { sharedView()->instanceSetDefaultMaskType(maskType); }
void SPWProgressHUD::setDefaultAnimationType(SPWHUDAnimationType type) {
  sharedView()->instanceSetDefaultAnimationType(type);
}
void SPWProgressHUD::setContainerView(const ui::ViewRef& containerView) {
  sharedView()->instanceSetContainerView(containerView);
}
void SPWProgressHUD::setMinimumSize(cg::Size minimumSize) { sharedView()->instanceSetMinimumSize(minimumSize); }
void SPWProgressHUD::setRingThickness(double ringThickness) { sharedView()->instanceSetRingThickness(ringThickness); }
void SPWProgressHUD::setRingRadius(double radius) { sharedView()->instanceSetRingRadius(radius); }
void SPWProgressHUD::setRingNoTextRadius(double radius) { sharedView()->instanceSetRingNoTextRadius(radius); }
void SPWProgressHUD::setCornerRadius(double cornerRadius) { sharedView()->instanceSetCornerRadius(cornerRadius); }
void SPWProgressHUD::setBorderColor(const ui::ColorRef& color) {
  // Border colour and width go straight to the panel's layer rather than to stored fields.
  sharedView()->hudView()->layer()->setBorderColor(color ? std::optional<cg::Color>(color->CGColor()) : std::nullopt);
}
void SPWProgressHUD::setBorderWidth(double width) { sharedView()->hudView()->layer()->setBorderWidth(width); }
void SPWProgressHUD::setFont(const ui::FontRef& font) { sharedView()->instanceSetFont(font); }
// Setting either colour switches to the custom style, because the light and dark styles ignore
// these colours.
void SPWProgressHUD::setForegroundColor(const ui::ColorRef& color) {
  sharedView()->instanceSetForegroundColor(color);
  setDefaultStyle(SPWHUDStyleCustom);
}
void SPWProgressHUD::setBackgroundColor(ui::ColorRef color) {
  sharedView()->instanceSetBackgroundColor(color);
  setDefaultStyle(SPWHUDStyleCustom);
}
void SPWProgressHUD::setBackgroundLayerColor(const ui::ColorRef& color) {
  sharedView()->instanceSetBackgroundLayerColor(color);
}
void SPWProgressHUD::setImageViewSize(cg::Size size) { sharedView()->instanceSetImageViewSize(size); }
void SPWProgressHUD::setInfoImage(const ui::ImageRef& image) { sharedView()->instanceSetInfoImage(image); }
void SPWProgressHUD::setSuccessImage(const ui::ImageRef& image) { sharedView()->instanceSetSuccessImage(image); }
void SPWProgressHUD::setErrorImage(const ui::ImageRef& image) { sharedView()->instanceSetErrorImage(image); }
void SPWProgressHUD::setViewForExtension(const ui::ViewRef& view) { sharedView()->instanceSetViewForExtension(view); }
void SPWProgressHUD::setMinimumDismissTimeInterval(double interval) {
  sharedView()->instanceSetMinimumDismissTimeInterval(interval);
}
void SPWProgressHUD::setMaximumDismissTimeInterval(double interval) {
  sharedView()->instanceSetMaximumDismissTimeInterval(interval);
}
void SPWProgressHUD::setFadeInAnimationDuration(double duration) {
  sharedView()->instanceSetFadeInAnimationDuration(duration);
}
void SPWProgressHUD::setFadeOutAnimationDuration(double duration) {
  sharedView()->instanceSetFadeOutAnimationDuration(duration);
}
void SPWProgressHUD::setMaxSupportedWindowLevel(ui::WindowLevel level) {
  sharedView()->instanceSetMaxSupportedWindowLevel(level);
}
void SPWProgressHUD::setHapticsEnabled(bool enabled) { sharedView()->instanceSetHapticsEnabled(enabled); }
void SPWProgressHUD::setOffsetFromCenter(HudOffset offset) { sharedView()->instanceSetOffsetFromCenter(offset); }
void SPWProgressHUD::resetOffsetFromCenter() { setOffsetFromCenter(HudOffset{0, 0}); }

namespace {
// Runs `show` with a mask type, then puts the previous one back (before the queued work runs,
// which therefore sees the previous one).
void withMaskType(SPWHUDMaskType maskType, const std::function<void()>& show) {
  auto hud = SPWProgressHUD::sharedView();
  SPWHUDMaskType saved = hud->defaultMaskType();
  SPWProgressHUD::setDefaultMaskType(maskType);
  show();
  SPWProgressHUD::setDefaultMaskType(saved);
}
}  // namespace

// No status clears the label; the -1 progress picks the indefinite spinner.
void SPWProgressHUD::show() { showWithStatus(std::nullopt); }
void SPWProgressHUD::showWithMaskType(SPWHUDMaskType maskType) {
  withMaskType(maskType, [] { show(); });
}
// -1 makes instanceShowProgress show the spinner rather than the ring.
void SPWProgressHUD::showWithStatus(const Status& status) { showProgress(-1, status); }
void SPWProgressHUD::showWithStatus(const Status& status, SPWHUDMaskType maskType) {
  withMaskType(maskType, [&] { showWithStatus(status); });
}
// Status() is an empty optional, so the label is cleared.
void SPWProgressHUD::showProgress(float progress) { showProgress(progress, Status()); }
void SPWProgressHUD::showProgress(float progress, SPWHUDMaskType maskType) {
  withMaskType(maskType, [&] { showProgress(progress); });
}
void SPWProgressHUD::showProgress(float progress, const Status& status) {
  UI_ASSERT_MAIN();
  sharedView()->instanceShowProgress(progress, status);
}
void SPWProgressHUD::showProgress(float progress, const Status& status, SPWHUDMaskType maskType) {
  withMaskType(maskType, [&] { showProgress(progress, status); });
}
// Each picture variant reads its image from the shared instance at call time, so setting a new
// picture affects only later calls.
void SPWProgressHUD::showInfoWithStatus(const Status& status) { showImage(sharedView()->infoImage(), status); }
void SPWProgressHUD::showInfoWithStatus(const Status& status, SPWHUDMaskType maskType) {
  withMaskType(maskType, [&] { showInfoWithStatus(status); });
}
void SPWProgressHUD::showSuccessWithStatus(const Status& status) { showImage(sharedView()->successImage(), status); }
void SPWProgressHUD::showSuccessWithStatus(const Status& status, SPWHUDMaskType maskType) {
  withMaskType(maskType, [&] { showSuccessWithStatus(status); });
}
void SPWProgressHUD::showErrorWithStatus(const Status& status) { showImage(sharedView()->errorImage(), status); }
void SPWProgressHUD::showErrorWithStatus(const Status& status, SPWHUDMaskType maskType) {
  withMaskType(maskType, [&] { showErrorWithStatus(status); });
}
void SPWProgressHUD::showImage(const ui::ImageRef& image, const Status& status) {
  UI_ASSERT_MAIN();
  // The display time is computed now from the status text, before the show is queued.
  sharedView()->instanceShowImage(image, status, displayDurationForString(status));
}
void SPWProgressHUD::showImage(const ui::ImageRef& image, const Status& status, SPWHUDMaskType maskType) {
  withMaskType(maskType, [&] { showImage(image, status); });
}

void SPWProgressHUD::popActivity() {
  UI_ASSERT_MAIN();
  auto hud = sharedView();
  // The count never goes below zero. Any pop that leaves it at 0 dismisses, including a pop made
  // when it was already 0.
  if (hud->activityCount_ > 0) --hud->activityCount_;
  if (hud->activityCount_ == 0) hud->instanceDismiss();
}

void SPWProgressHUD::dismiss() { dismissWithDelay(0, nullptr); }
void SPWProgressHUD::dismissWithCompletion(Completion completion) { dismissWithDelay(0, std::move(completion)); }
void SPWProgressHUD::dismissWithDelay(double delay) { dismissWithDelay(delay, nullptr); }
void SPWProgressHUD::dismissWithDelay(double delay, Completion completion) {
  UI_ASSERT_MAIN();
  sharedView()->instanceDismissWithDelay(delay, std::move(completion));
}

// Reads the alpha at this moment, so a show still waiting in the queue does not count as visible
// yet.
bool SPWProgressHUD::isVisible() { return sharedView()->hudView()->contentView()->alpha() > 0; }

double SPWProgressHUD::displayDurationForString(const Status& string) {
  auto hud = sharedView();
  double length = string ? static_cast<double>(ns::utf16Length(*string)) : 0;
  double duration = length * 0.06 + 0.5;
  duration = std::max(duration, hud->minimumDismissTimeInterval_);
  return std::min(duration, hud->maximumDismissTimeInterval_);
}

// ---- showing and dismissing ----

void SPWProgressHUD::instanceSetStatus(const Status& status) {
  // Changes the text and panel size at once, with no queueing and without showing a hidden HUD.
  statusLabel()->setText(status.value_or(""));
  updateHUDFrame();
}

void SPWProgressHUD::instanceShowProgress(float progress, const Status& status) {
  // Weak capture: if the instance were gone by the time the block runs, the show is dropped.
  std::weak_ptr<SPWProgressHUD> weak = sharedFromThis<SPWProgressHUD>();
  onMainOperationQueue([weak, progress, status] {
    auto self = weak.lock();
    if (!self) return;
    self->updateViewHierarchy();
    // Progress mode shows no picture, and the hidden image view is what updateHUDFrame reads as
    // progress in use.
    self->imageView()->setHidden(true);
    self->imageView()->setImage(nullptr);
    // A picture was on show: its count no longer applies.
    if (self->fadeOutTimer_) self->activityCount_ = 0;
    // Cancels a picture's pending auto-dismiss so it cannot hide this progress.
    self->setFadeOutTimer(nullptr);
    self->statusLabel()->setText(status.value_or(""));
    self->progress_ = progress;
    const ui::ViewRef& content = self->hudVibrancyView()->contentView();
    // Zero or more shows the ring; any negative value, such as showWithStatus's -1, shows the
    // spinner.
    if (progress >= 0) {
      self->cancelIndefiniteAnimatedViewAnimation();
      // Each ring is added only when it is not already in the panel, so repeated progress updates
      // don't add it again.
      if (!self->ringView()->superview()) content->addSubview(self->ringView());
      if (!self->backgroundRingView()->superview()) content->addSubview(self->backgroundRingView());
      // With implicit actions off, the ring jumps to the new value instead of animating toward it.
      withoutImplicitAnimations([&] { self->ringView()->setStrokeEnd(progress); });
      // Only a progress of exactly 0 counts as a new activity, so a run of updates from 0 to 1
      // needs a single popActivity.
      if (progress == 0) ++self->activityCount_;
    } else {
      self->cancelRingLayerAnimation();
      content->addSubview(self->indefiniteAnimatedView());
      if (auto indicator = std::dynamic_pointer_cast<HudActivityIndicatorView>(self->indefiniteAnimatedView()))
        indicator->startAnimating();
      // Each indefinite show counts once, so dismissing through popActivity takes as many pops as
      // there were shows.
      ++self->activityCount_;
    }
    self->showStatus(status);
  });
}

void SPWProgressHUD::instanceShowImage(const ui::ImageRef& image, const Status& status, double duration) {
  std::weak_ptr<SPWProgressHUD> weak = sharedFromThis<SPWProgressHUD>();
  onMainOperationQueue([weak, image, status, duration] {
    auto self = weak.lock();
    if (!self) return;
    self->updateViewHierarchy();
    // -1 marks that no progress is shown, which makes updateHUDFrame leave the rings alone.
    self->progress_ = -1;
    self->cancelRingLayerAnimation();
    self->cancelIndefiniteAnimatedViewAnimation();

    // Pictures are forced into template mode so the image view's tint, the style's foreground
    // colour, colours them.
    ui::ImageRef shown = image;
    if (shown && hudImageRenderingMode(shown) != HudImageRenderingMode::AlwaysTemplate)
      shown = hudImageWithRenderingMode(shown, HudImageRenderingMode::AlwaysTemplate);
    self->imageView()->setTintColor(self->foregroundColorForStyle());
    self->imageView()->setImage(shown);
    self->imageView()->setHidden(false);

    self->statusLabel()->setText(status.value_or(""));
    self->showStatus(status);

    // Pictures dismiss themselves; the activity count is left as it is.
    std::weak_ptr<SPWProgressHUD> timerOwner = self;
    // One-shot timer firing after `duration` seconds; it holds the HUD only weakly.
    auto timer = ns::Timer::timer(duration, false, [timerOwner](const std::shared_ptr<ns::Timer>&) {
      if (auto hud = timerOwner.lock()) hud->instanceDismiss();
    });
    self->setFadeOutTimer(timer);
    // Common modes keep the timer firing while the run loop runs in other modes.
    ns::RunLoop::main()->addTimer(timer, ns::NSRunLoopCommonModes);
  });
}

void SPWProgressHUD::showStatus(const Status& status) {
  // Sizes and places the panel first, so the fade-in starts from the final geometry.
  updateHUDFrame();
  positionHUD(nullptr);

  // With a mask, the whole window-sized HUD is the accessibility element; without one, only the
  // panel carries the label.
  if (defaultMaskType_ != SPWHUDMaskTypeNone) {
    setAccessibilityLabel(status.value_or(""));
    setIsAccessibilityElement(true);
  } else {
    hudView()->setAccessibilityLabel(status.value_or(""));
    hudView()->setIsAccessibilityElement(true);
  }

  if (hudView()->contentView()->alpha() == 1) return;  // already visible: content only

  ns::NotificationCenter::defaultCenter().postNotificationName(SPWProgressHUDWillAppearNotification,
                                                               sharedFromThis<SPWProgressHUD>(), notificationUserInfo());
  // Zooms the panel to 1.3 times its current transform; the animation block scales it back by
  // kUnzoomScale.
  hudView()->setTransform(hudView()->transform().scaled(kZoomScale, kZoomScale));

  // Before 9.0 the blur is applied and the content made opaque at once, outside the animation;
  // from 9.0 both happen inside it.
  bool modern = hudSystemVersionAtLeast(9);
  bool custom = defaultStyle_ == SPWHUDStyleCustom;
  if (!modern && !custom) {
    addBlur();
    hudView()->contentView()->setAlpha(1);
  }
  if (custom) {
    // The custom style never blurs, even after another style left its blur on the panel.
    hudView()->setEffect(nullptr);
    hudVibrancyView()->setEffect(nullptr);
  }

  std::weak_ptr<SPWProgressHUD> weak = sharedFromThis<SPWProgressHUD>();
  auto animations = [weak, modern, custom] {
    auto self = weak.lock();
    if (!self) return;
    self->hudView()->setTransform(self->hudView()->transform().scaled(kUnzoomScale, kUnzoomScale));
    if (modern && !custom) {
      self->addBlur();
      self->hudView()->contentView()->setAlpha(1);
    } else {
      self->hudView()->setAlpha(1);
      // The custom style fades its panel; its content fades with it so that it shows and counts
      // as visible.
      if (custom) self->hudView()->contentView()->setAlpha(1);
    }
    self->backgroundView()->setAlpha(1);
  };
  auto completion = [weak, status] {
    auto self = weak.lock();
    if (!self) return;
    // Only a show still visible at the end registers for keyboard and orientation notifications
    // and posts did-appear; a dismissal that ran in between leaves the alpha at 0.
    if (self->hudView()->contentView()->alpha() == 1) {
      self->registerNotifications();
      ns::NotificationCenter::defaultCenter().postNotificationName(SPWProgressHUDDidAppearNotification, self,
                                                                   self->notificationUserInfo());
    }
    // Accessibility notifications are posted whether or not the HUD stayed visible.
    hudAccessibilityPostNotification(HudAccessibilityNotification::ScreenChanged, std::nullopt);
    hudAccessibilityPostNotification(HudAccessibilityNotification::Announcement, status);
  };

  // A duration of zero or less applies the changes and the completion at once.
  if (fadeInAnimationDuration_ > 0) {
    ui::View::animateWithDuration(
        fadeInAnimationDuration_, 0,
        ui::ViewAnimationOptionLayoutSubviews | ui::ViewAnimationOptionAllowUserInteraction |
            ui::ViewAnimationOptionBeginFromCurrentState,
        animations, [completion](bool) { completion(); });
  } else {
    animations();
    completion();
  }
  setNeedsDisplay();
}

void SPWProgressHUD::instanceDismiss() { instanceDismissWithDelay(0, nullptr); }

void SPWProgressHUD::instanceDismissWithDelay(double delay, Completion completion) {
  std::weak_ptr<SPWProgressHUD> weak = sharedFromThis<SPWProgressHUD>();
  // Queued like the shows, so a dismissal called after a show runs after that show's block.
  onMainOperationQueue([weak, delay, completion] {
    auto self = weak.lock();
    // The completion still runs when the instance is gone.
    if (!self) {
      if (completion) completion();
      return;
    }
    ns::NotificationCenter::defaultCenter().postNotificationName(SPWProgressHUDWillDisappearNotification, nullptr,
                                                                 self->notificationUserInfo());
    // Any dismissal resets the activity count, however many shows were outstanding.
    self->activityCount_ = 0;

    bool modern = hudSystemVersionAtLeast(9);
    bool custom = self->defaultStyle_ == SPWHUDStyleCustom;
    auto animations = [weak, modern, custom] {
      auto hud = weak.lock();
      if (!hud) return;
      // Scales by the same factor the show uses to undo its zoom, so the panel shrinks as it
      // fades.
      hud->hudView()->setTransform(hud->hudView()->transform().scaled(kUnzoomScale, kUnzoomScale));
      if (modern && !custom) {
        hud->hudView()->setEffect(nullptr);
        hud->hudVibrancyView()->setEffect(nullptr);
        hud->hudView()->contentView()->setAlpha(0);
      } else {
        hud->hudView()->setAlpha(0);
        if (custom) hud->hudView()->contentView()->setAlpha(0);
      }
      hud->backgroundView()->setAlpha(0);
    };
    auto finish = [weak, modern, custom, completion] {
      auto hud = weak.lock();
      if (!hud) return;
      // In the pre-9.0 non-custom case the content alpha is not animated, so it is cleared here
      // once the fade has ended.
      if (!modern && !custom) hud->hudView()->contentView()->setAlpha(0);
      // A show that came in meanwhile brought the HUD back: it stays, and this dismissal is over.
      if (hud->hudView()->contentView()->alpha() != 0) return;
      // Takes down the whole tree, so the next show rebuilds it through updateViewHierarchy.
      hud->controlView()->removeFromSuperview();
      hud->backgroundView()->removeFromSuperview();
      hud->hudView()->removeFromSuperview();
      hud->removeFromSuperview();
      hud->progress_ = -1;
      hud->cancelRingLayerAnimation();
      hud->cancelIndefiniteAnimatedViewAnimation();
      // Keyboard and orientation changes stop moving the panel until a later show completes and
      // registers again.
      ns::NotificationCenter::defaultCenter().removeObserver(hud.get());
      ns::NotificationCenter::defaultCenter().postNotificationName(SPWProgressHUDDidDisappearNotification, hud,
                                                                   hud->notificationUserInfo());
      // Lets the key window's root controller update its status bar appearance now that the HUD is
      // gone.
      if (auto key = application()->keyWindow())
        if (auto root = key->rootViewController()) root->setNeedsStatusBarAppearanceUpdate();
      if (completion) completion();
    };
    // The delay counts from when the queued block runs, not from the call.
    dispatch::after(delay, dispatch::main(), [weak, animations, finish] {
      auto hud = weak.lock();
      if (!hud) return;
      if (hud->fadeOutAnimationDuration_ > 0) {
        ui::View::animateWithDuration(
            hud->fadeOutAnimationDuration_, 0,
            ui::ViewAnimationOptionAllowUserInteraction | ui::ViewAnimationOptionBeginFromCurrentState, animations,
            [finish](bool) { finish(); });
      } else {
        animations();
        finish();
      }
    });
    self->setNeedsDisplay();
  });
}

// If the control view is already in a hierarchy it is brought to the front. Otherwise it goes into
// the container view, or failing that the front window, and with neither it stays detached. The
// HUD then goes inside it.
void SPWProgressHUD::updateViewHierarchy() {
  const ui::ControlRef& control = controlView();
  if (auto super = control->superview()) {
    super->bringSubviewToFront(control);
  } else if (containerView_) {
    containerView_->addSubview(control);
  } else if (auto window = frontWindow()) {
    window->addSubview(control);
  }
  if (!superview()) control->addSubview(sharedFromThis<SPWProgressHUD>());
}

ui::WindowRef SPWProgressHUD::frontWindow() {
  auto app = application();
  auto windows = app->windows();
  ui::ScreenRef mainScreen = ui::Screen::mainScreen();
  // Walks the windows from last to first and returns the first one that is key, on the main
  // screen, not hidden, not transparent, and at a level from normal up to
  // maxSupportedWindowLevel_.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const ui::WindowRef& window = *it;
    bool onMainScreen = window->screen() == mainScreen;
    bool visible = !window->isHidden() && window->alpha() > 0;
    bool levelSupported = window->windowLevel() >= ui::WindowLevelNormal &&
                          window->windowLevel() <= maxSupportedWindowLevel_;
    if (onMainScreen && visible && levelSupported && window->isKeyWindow()) return window;
  }
  return nullptr;
}

void SPWProgressHUD::registerNotifications() {
  auto& center = ns::NotificationCenter::defaultCenter();
  // Clears earlier registrations first, so repeated shows don't stack duplicate handlers.
  center.removeObserver(this);
  auto self = sharedFromThis<SPWProgressHUD>();
  std::weak_ptr<SPWProgressHUD> weak = self;
  // Each of these notifications reruns positionHUD with the notification, which reads the keyboard
  // frame and animation duration from it.
  auto handler = [weak](const ns::Notification& n) {
    if (auto hud = weak.lock()) hud->positionHUD(&n);
  };
  for (const char* name : {ui::UIApplicationDidChangeStatusBarOrientationNotification, ui::UIKeyboardWillHideNotification,
                           ui::UIKeyboardDidHideNotification, ui::UIKeyboardWillShowNotification,
                           ui::UIKeyboardDidShowNotification, ui::UIApplicationDidBecomeActiveNotification})
    center.addObserver(self, name, nullptr, handler);
}

ns::Dictionary SPWProgressHUD::notificationUserInfo() {
  // With no status text the user info is empty, with no empty-string entry.
  if (!hasText(statusLabel_)) return ns::Dictionary();
  return ns::Dictionary{{SPWProgressHUDStatusUserInfoKey, statusLabel_->text()}};
}

void SPWProgressHUD::controlViewDidReceiveTouchEvent(const ui::ControlRef&, const ui::EventRef& event) {
  auto self = sharedFromThis<SPWProgressHUD>();
  auto& center = ns::NotificationCenter::defaultCenter();
  center.postNotificationName(SPWProgressHUDDidReceiveTouchEventNotification, self, notificationUserInfo());
  // The plain touch notification is posted even without touches; the inside-panel one needs the
  // first touch to lie inside the panel's frame.
  if (!event || event->allTouches().empty()) return;
  cg::Point location = event->allTouches().front()->locationInView(self);
  if (hudView()->frame().containsPoint(location))
    center.postNotificationName(SPWProgressHUDDidTouchDownInsideNotification, self, notificationUserInfo());
}

// ---- views ----

const ui::ControlRef& SPWProgressHUD::controlView() {
  if (!controlView_) {
    // A clear, interactive control behind the HUD; since the HUD has interaction off, this control
    // receives touch-downs anywhere in its frame.
    controlView_ = std::make_shared<ui::Control>(cg::Rect());
    controlView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    controlView_->ui::View::setBackgroundColor(ui::Color::clearColor());
    controlView_->setUserInteractionEnabled(true);
    std::weak_ptr<SPWProgressHUD> weak = sharedFromThis<SPWProgressHUD>();
    controlView_->addHandler(
        [weak](const ui::ControlRef& sender, const ui::EventRef& event) {
          if (auto hud = weak.lock()) hud->controlViewDidReceiveTouchEvent(sender, event);
        },
        ui::ControlEventTouchDown);
  }
  // Resized to the key window's bounds on every access, or to a zero rectangle without a key
  // window.
  cg::Rect windowBounds;
  if (auto key = application()->keyWindow()) windowBounds = key->bounds();
  controlView_->setFrame(windowBounds);
  return controlView_;
}

const ui::ViewRef& SPWProgressHUD::backgroundView() {
  if (!backgroundView_) {
    backgroundView_ = std::make_shared<ui::View>(cg::Rect());
    backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
  }
  // Kept directly below the panel inside the HUD.
  if (!backgroundView_->superview()) insertSubviewBelow(backgroundView_, hudView());

  // The mask type picks the dimming: the gradient layer, 40% black, the custom layer colour, or
  // clear for none.
  if (defaultMaskType_ == SPWHUDMaskTypeGradient) {
    const auto& gradient = backgroundRadialGradientLayer();
    if (!gradient->superlayer()) backgroundView_->layer()->insertSublayerAtIndex(gradient, 0);
    backgroundView_->ui::View::setBackgroundColor(ui::Color::clearColor());
  } else {
    if (backgroundRadialGradientLayer_ && backgroundRadialGradientLayer_->superlayer())
      backgroundRadialGradientLayer_->removeFromSuperlayer();
    ui::ColorRef colour = ui::Color::clearColor();
    if (defaultMaskType_ == SPWHUDMaskTypeBlack) colour = ui::Color::colorWithWhite(0, 0.4);
    else if (defaultMaskType_ == SPWHUDMaskTypeCustom) colour = backgroundLayerColor_;
    backgroundView_->ui::View::setBackgroundColor(colour);
  }
  backgroundView_->setFrame(bounds());
  if (defaultMaskType_ == SPWHUDMaskTypeGradient) {
    // Centred on the free area above the keyboard.
    const auto& gradient = backgroundRadialGradientLayer();
    gradient->setFrame(bounds());
    // For example, a 640-point-tall HUD with a 260-point keyboard centres the gradient at y = 190.
    gradient->gradientCenter = cg::Point{center().x, (bounds().size.height - visibleKeyboardHeight()) / 2};
    gradient->setNeedsDisplay();
  }
  return backgroundView_;
}

const std::shared_ptr<SPWRadialGradientLayer>& SPWProgressHUD::backgroundRadialGradientLayer() {
  if (!backgroundRadialGradientLayer_) backgroundRadialGradientLayer_ = SPWRadialGradientLayer::layer();
  return backgroundRadialGradientLayer_;
}

const std::shared_ptr<HudVisualEffectView>& SPWProgressHUD::hudView() {
  if (!hudView_) {
    hudView_ = std::make_shared<HudVisualEffectView>(cg::Rect());
    hudView_->setClipsToBounds(true);
    hudView_->setAutoresizingMask(kFlexibleMargins);
  }
  // Every access reapplies the corner radius and the style's background, so style changes reach
  // the panel on the next show.
  if (!hudView_->superview()) addSubview(hudView_);
  hudView_->layer()->setCornerRadius(cornerRadius_);
  hudView_->ui::View::setBackgroundColor(backgroundColorForStyle());
  return hudView_;
}

const std::shared_ptr<HudVisualEffectView>& SPWProgressHUD::hudVibrancyView() {
  if (!hudVibrancyView_) {
    hudVibrancyView_ = std::make_shared<HudVisualEffectView>(cg::Rect());
    hudVibrancyView_->setClipsToBounds(true);
    hudVibrancyView_->setAutoresizingMask(kFlexibleMargins);
  }
  // Nested in the panel's content view; the label, image and spinner go into this view's own
  // content view.
  if (!hudVibrancyView_->superview()) hudView()->contentView()->addSubview(hudVibrancyView_);
  return hudVibrancyView_;
}

const ui::LabelRef& SPWProgressHUD::statusLabel() {
  if (!statusLabel_) {
    statusLabel_ = std::make_shared<ui::Label>(cg::Rect());
    statusLabel_->ui::View::setBackgroundColor(ui::Color::clearColor());
    statusLabel_->setAdjustsFontSizeToFitWidth(true);
    statusLabel_->setTextAlignment(ui::TextAlignment::Center);
    statusLabel_->setBaselineAdjustment(ui::BaselineAdjustment::AlignCenters);
    statusLabel_->setNumberOfLines(0);
  }
  if (!statusLabel_->superview()) hudVibrancyView()->contentView()->addSubview(statusLabel_);
  statusLabel_->setTextColor(foregroundColorForStyle());
  statusLabel_->setFont(font_);
  return statusLabel_;
}

const std::shared_ptr<HudTintedImageView>& SPWProgressHUD::imageView() {
  // A new imageViewSize replaces the view rather than resizing it; the replacement starts with no
  // image.
  if (imageView_ && imageView_->bounds().size != imageViewSize_) {
    imageView_->removeFromSuperview();
    imageView_.reset();
  }
  if (!imageView_)
    imageView_ = std::make_shared<HudTintedImageView>(cg::Rect(0, 0, imageViewSize_.width, imageViewSize_.height));
  if (!imageView_->superview()) hudVibrancyView()->contentView()->addSubview(imageView_);
  return imageView_;
}

const ui::ViewRef& SPWProgressHUD::indefiniteAnimatedView() {
  // The flat animation type uses the arc spinner, any other type the activity indicator; a change
  // of type swaps the cached view.
  bool wantsOwn = defaultAnimationType_ == SPWHUDAnimationTypeFlat;
  if (indefiniteAnimatedView_) {
    bool isOwn = std::dynamic_pointer_cast<SPWIndefiniteAnimatedView>(indefiniteAnimatedView_) != nullptr;
    if (isOwn != wantsOwn) {
      indefiniteAnimatedView_->removeFromSuperview();
      indefiniteAnimatedView_.reset();
    }
  }
  if (!indefiniteAnimatedView_) {
    if (wantsOwn) indefiniteAnimatedView_ = std::make_shared<SPWIndefiniteAnimatedView>(cg::Rect());
    else indefiniteAnimatedView_ = std::make_shared<HudActivityIndicatorView>(HudActivityIndicatorViewStyle::WhiteLarge);
  }
  if (auto spinner = std::dynamic_pointer_cast<SPWIndefiniteAnimatedView>(indefiniteAnimatedView_)) {
    spinner->setStrokeColor(foregroundColorForStyle());
    spinner->setStrokeThickness(ringThickness_);
    // The radius depends on whether the label has text at this moment, so the text must be set
    // before this getter runs.
    spinner->setRadius(hasText(statusLabel()) ? ringRadius_ : ringNoTextRadius_);
  } else if (auto indicator = std::dynamic_pointer_cast<HudActivityIndicatorView>(indefiniteAnimatedView_)) {
    indicator->setColor(foregroundColorForStyle());
  }
  // sizeToFit makes the frame follow the current radius and thickness before callers read it.
  indefiniteAnimatedView_->sizeToFit();
  return indefiniteAnimatedView_;
}

const std::shared_ptr<SPWProgressAnimatedView>& SPWProgressHUD::ringView() {
  if (!ringView_) ringView_ = std::make_shared<SPWProgressAnimatedView>(cg::Rect());
  ringView_->setStrokeColor(foregroundColorForStyle());
  ringView_->setStrokeThickness(ringThickness_);
  ringView_->setRadius(hasText(statusLabel()) ? ringRadius_ : ringNoTextRadius_);
  return ringView_;
}

const std::shared_ptr<SPWProgressAnimatedView>& SPWProgressHUD::backgroundRingView() {
  if (!backgroundRingView_) {
    backgroundRingView_ = std::make_shared<SPWProgressAnimatedView>(cg::Rect());
    // The background ring is always drawn in full, in the foreground colour at 10% alpha.
    backgroundRingView_->setStrokeEnd(1);
  }
  backgroundRingView_->setStrokeColor(foregroundColorForStyle()->colorWithAlphaComponent(static_cast<float>(0.1)));
  backgroundRingView_->setStrokeThickness(ringThickness_);
  backgroundRingView_->setRadius(hasText(statusLabel()) ? ringRadius_ : ringNoTextRadius_);
  return backgroundRingView_;
}

// ---- geometry ----

void SPWProgressHUD::updateHUDFrame() {
  const auto& image = imageView();
  // A visible image view means picture mode and a hidden one means a ring or spinner. A visible
  // image view with no image adds no content, only text.
  bool imageUsed = image->image() && !image->isHidden();
  bool progressUsed = image->isHidden();

  const ui::LabelRef& label = statusLabel();
  bool text = hasText(label);
  cg::Rect labelRect;
  double labelWidth = 0, labelHeight = 0;
  if (text) {
    ns::Dictionary attributes{{ui::NSFontAttributeName, ns::Value(std::static_pointer_cast<objc::Object>(
                                                            std::const_pointer_cast<ui::Font>(label->font())))}};
    // Measured within 200 by 300 points, so a long status wraps at 200 points and is cut off past
    // 300.
    labelRect = ui::boundingRectWithSize(label->text(), cg::Size{200, 300},
                                         ui::StringDrawingUsesLineFragmentOrigin | ui::StringDrawingUsesFontLeading |
                                             ui::StringDrawingTruncatesLastVisibleLine,
                                         attributes);
    // Rounded up to whole points after narrowing to float: for example, 87.3 becomes 88.
    labelWidth = std::ceil(static_cast<float>(labelRect.size.width));
    labelHeight = std::ceil(static_cast<float>(labelRect.size.height));
  }

  double contentWidth = 0, contentHeight = 0;
  if (imageUsed || progressUsed) {
    // In progress mode the size comes from the spinner view's frame, even while the ring is shown.
    cg::Rect content = imageUsed ? image->frame() : indefiniteAnimatedView()->frame();
    contentWidth = content.size.width;
    contentHeight = content.size.height;
  }

  // For example, a 100×40 label over a 60×60 spinner gives a width of 12 + 100 + 12 = 124 and a
  // height of 12 + 40 + 60 + 12 + 8 = 132, each then raised to minimumSize if that is larger.
  double hudWidth = kHorizontalSpacing + std::max(labelWidth, contentWidth) + kHorizontalSpacing;
  double hudHeight = kVerticalSpacing + labelHeight + contentHeight + kVerticalSpacing;
  if (text && (imageUsed || progressUsed)) hudHeight += kLabelSpacing;

  cg::Rect panel(0, 0, std::max(minimumSize_.width, hudWidth), std::max(minimumSize_.height, hudHeight));
  hudView()->setBounds(panel);
  hudVibrancyView()->setBounds(panel);

  withoutImplicitAnimations([&] {
    // With text, the content's centre is the larger of 12 and half the spare minimum height, plus
    // half the content's height. A minimum height of 0 and 60-point content give 12 + 30 = 42.
    // Without text the content sits in the middle.
    double centerY = text ? std::max(kVerticalSpacing,
                                     (minimumSize_.height - contentHeight - kLabelSpacing - labelHeight) / 2) +
                                contentHeight / 2
                          : panel.midY();
    cg::Point contentCenter{panel.midX(), centerY};
    indefiniteAnimatedView()->setCenter(contentCenter);
    image->setCenter(contentCenter);
    // The rings are moved only when progress_ is not -1, that is, after a progress show.
    if (progress_ != -1) {
      ringView()->setCenter(contentCenter);
      backgroundRingView()->setCenter(contentCenter);
    }

    // The frame gives the label its measured size, and the centre then moves it below the content.
    // For example, content ending at 72 and a 40-point label put the centre at 72 + 8 + 20 = 100.
    label->setFrame(labelRect);
    double labelY;
    if (imageUsed || progressUsed) {
      double above = imageUsed ? image->frame().maxY() : indefiniteAnimatedView()->frame().maxY();
      labelY = above + kLabelSpacing + labelHeight / 2;
    } else {
      labelY = panel.midY();
    }
    label->setCenter(cg::Point{panel.midX(), labelY});
    label->setHidden(!text);
  });
}

void SPWProgressHUD::positionHUD(const ns::Notification* notification) {
  auto app = application();
  cg::Rect windowBounds;
  if (auto key = app->keyWindow()) windowBounds = key->bounds();
  // The HUD always spans the key window's bounds, or a zero rectangle without a key window.
  setFrame(windowBounds);

  ui::InterfaceOrientation orientation = app->statusBarOrientation();
  // From 8.0 the landscape swaps below are skipped and the keyboard height is always its frame's
  // height.
  bool ignoreOrientation = hudSystemVersionAtLeast(8);
  bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                  orientation == ui::InterfaceOrientation::PortraitUpsideDown;
  bool landscape = orientation == ui::InterfaceOrientation::LandscapeLeft ||
                   orientation == ui::InterfaceOrientation::LandscapeRight;

  double keyboardHeight = 0;
  double animationDuration = 0;
  if (notification) {
    const ns::Dictionary& info = notification->userInfo;
    cg::Rect keyboardFrame;
    // The keyboard frame arrives as a string and is parsed; a missing or non-string value leaves a
    // zero rectangle.
    ns::Value frameValue = info.objectForKey(ui::UIKeyboardFrameBeginUserInfoKey);
    if (frameValue.isString()) keyboardFrame = cg::rectFromString(frameValue.str());
    ns::Value durationValue = info.objectForKey(ui::UIKeyboardAnimationDurationUserInfoKey);
    if (auto n = durationValue.number()) animationDuration = n->doubleValue();
    // Only show notifications give a keyboard height; the others leave it 0, so the panel goes
    // back to its unshifted place.
    if (notification->name == ui::UIKeyboardWillShowNotification || notification->name == ui::UIKeyboardDidShowNotification)
      keyboardHeight = (ignoreOrientation || portrait) ? keyboardFrame.size.height : keyboardFrame.size.width;
  } else {
    // Without a notification the height comes from scanning the windows for a keyboard view.
    keyboardHeight = visibleKeyboardHeight();
  }

  cg::Rect orientationFrame = bounds();
  cg::Rect statusBarFrame = app->statusBarFrame();
  if (!ignoreOrientation && landscape) {
    std::swap(orientationFrame.size.width, orientationFrame.size.height);
    std::swap(statusBarFrame.size.width, statusBarFrame.size.height);
    orientationFrame.size = {static_cast<float>(orientationFrame.size.width), static_cast<float>(orientationFrame.size.height)};
    statusBarFrame.size = {static_cast<float>(statusBarFrame.size.width), static_cast<float>(statusBarFrame.size.height)};
  }

  updateMotionEffectForOrientation(orientation);

  // For example, a 667-point height with a 258-point keyboard and a 20-point status bar gives 667
  // + 40 - 258 = 449 and a centre at floor(449 × 0.45) = 202; without a keyboard, floor(667 ×
  // 0.45) = 300.
  double activeHeight = orientationFrame.size.height;
  if (keyboardHeight > 0) activeHeight += statusBarFrame.size.height * 2;
  activeHeight -= keyboardHeight;

  double posX = orientationFrame.midX();
  double posY = std::floor(static_cast<float>(activeHeight) * 0.45f);
  cg::Point target{posX, posY};

  // Moves caused by notifications animate over the keyboard's duration; direct calls jump.
  if (notification) {
    std::weak_ptr<SPWProgressHUD> weak = sharedFromThis<SPWProgressHUD>();
    ui::View::animateWithDuration(
        animationDuration, 0, ui::ViewAnimationOptionAllowUserInteraction | ui::ViewAnimationOptionBeginFromCurrentState,
        [weak, target] {
          auto hud = weak.lock();
          if (!hud) return;
          hud->moveToPoint(target, 0);
          hud->hudView()->setNeedsDisplay();
        },
        nullptr);
  } else {
    moveToPoint(target, 0);
  }
}

void SPWProgressHUD::moveToPoint(cg::Point point, double rotateAngle) {
  hudView()->setTransform(cg::AffineTransform::makeRotation(rotateAngle));
  // With a container view the panel centres on the container's centre instead of the computed
  // point, plus the offset in either case.
  cg::Point c = containerView_ ? containerView_->center() : point;
  hudView()->setCenter(cg::Point{c.x + offsetFromCenter_.horizontal, c.y + offsetFromCenter_.vertical});
}

void SPWProgressHUD::updateMotionEffectForOrientation(ui::InterfaceOrientation orientation) {
  bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                  orientation == ui::InterfaceOrientation::PortraitUpsideDown;
  // In portrait, horizontal tilt drives x; any other orientation swaps the axes.
  if (portrait)
    updateMotionEffectForXMotionEffectType(HudInterpolatingMotionEffectTypeTiltAlongHorizontalAxis,
                                           HudInterpolatingMotionEffectTypeTiltAlongVerticalAxis);
  else
    updateMotionEffectForXMotionEffectType(HudInterpolatingMotionEffectTypeTiltAlongVerticalAxis,
                                           HudInterpolatingMotionEffectTypeTiltAlongHorizontalAxis);
}

void SPWProgressHUD::updateMotionEffectForXMotionEffectType(HudInterpolatingMotionEffectType xType,
                                                            HudInterpolatingMotionEffectType yType) {
  auto group = hudCenterTiltGroup(xType, yType);
  const auto& panel = hudView();
  // Iterates over a copy because removing effects changes the list, leaving exactly one tilt group
  // on the panel.
  for (auto& effect : std::vector<objc::ObjectRef>(panel->motionEffects())) panel->removeMotionEffect(effect);
  panel->addMotionEffect(group);
}

double SPWProgressHUD::visibleKeyboardHeight() {
  // Takes the first window whose class name is not "UIWindow" as the keyboard's, then returns the
  // height of the first recognised host view among its direct subviews, looking one level deeper
  // inside an input-set container. Returns 0 when nothing matches.
  ui::WindowRef keyboardWindow;
  for (auto& window : application()->windows())
    if (window->className() != "UIWindow") {
      keyboardWindow = window;
      break;
    }
  if (!keyboardWindow) return 0;
  for (auto& view : keyboardWindow->subviews()) {
    std::string name = view->className();
    if (!startsWith(name, "UI")) continue;
    if (endsWith(name, "PeripheralHostView") || endsWith(name, "Keyboard")) return view->bounds().size.height;
    if (endsWith(name, "InputSetContainerView")) {
      for (auto& inner : view->subviews()) {
        std::string innerName = inner->className();
        if (startsWith(innerName, "UI") && endsWith(innerName, "InputSetHostView")) return inner->bounds().size.height;
      }
    }
  }
  return 0;
}

ui::ColorRef SPWProgressHUD::foregroundColorForStyle() const {
  switch (defaultStyle_) {
    case SPWHUDStyleLight: return ui::Color::blackColor();
    case SPWHUDStyleDark: return ui::Color::whiteColor();
    // The custom style and any other value use the set colour, or black when none is set.
    default: return foregroundColor_ ? foregroundColor_ : ui::Color::blackColor();
  }
}

ui::ColorRef SPWProgressHUD::backgroundColorForStyle() const {
  // Only the custom style paints the panel; the others stay clear and show the blur's tint.
  if (defaultStyle_ == SPWHUDStyleCustom) return backgroundColor_;
  return ui::Color::clearColor();
}

void SPWProgressHUD::addBlur() {
  // The dark style gets a dark blur and every other style an extra-light one; the vibrancy effect
  // is made from the same blur.
  auto blur = HudBlurEffect::effectWithStyle(defaultStyle_ == SPWHUDStyleDark ? HudBlurEffectStyle::Dark
                                                                              : HudBlurEffectStyle::ExtraLight);
  hudView()->setEffect(blur);
  hudVibrancyView()->setEffect(HudVibrancyEffect::effectForBlurEffect(blur));
}

void SPWProgressHUD::cancelRingLayerAnimation() {
  withoutImplicitAnimations([this] {
    // Removes every animation on the panel's layer, not only the ring's, and empties the ring
    // without animating.
    hudView()->layer()->removeAllAnimations();
    ringView()->setStrokeEnd(0);
  });
  // The rings leave the panel, so the next progress show adds them again.
  ringView()->removeFromSuperview();
  backgroundRingView()->removeFromSuperview();
}

void SPWProgressHUD::cancelIndefiniteAnimatedViewAnimation() {
  // The getter may first create or swap the spinner to match the animation type, and that view is
  // what gets stopped and removed.
  const ui::ViewRef& spinner = indefiniteAnimatedView();
  if (auto indicator = std::dynamic_pointer_cast<HudActivityIndicatorView>(spinner)) indicator->stopAnimating();
  spinner->removeFromSuperview();
}

// Registers getters only, so these four values can be read by name but not set.
OBJC_REGISTER(SPWProgressHUD, UIView) {
  ui::detail::accessor(cls, "defaultStyle", &SPWProgressHUD::defaultStyle);
  ui::detail::accessor(cls, "defaultMaskType", &SPWProgressHUD::defaultMaskType);
  ui::detail::accessor(cls, "activityCount", &SPWProgressHUD::activityCount);
  ui::detail::accessor(cls, "progress", &SPWProgressHUD::progress);
}
