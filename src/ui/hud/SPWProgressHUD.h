// The status HUD: one application-wide heads-up display, a rounded panel in the middle of the
// front window showing a spinner, a progress ring or an info/success/error picture, each with an
// optional status text, over an optional backdrop. Callers drive it only through the class
// operations, which act on the one shared instance; show and dismiss work is queued on the main
// operation queue and runs after the calling code returns, in call order. Spinner shows are
// counted (popActivity dismisses when the count reaches 0); picture shows dismiss themselves
// after a display time that grows with the text.
//
// Where a class operation and an operation of the instance share a name, the instance's own is
// written with the prefix "instance" (instanceShowProgress, instanceSetDefaultStyle, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/hud/HudImageRendering.h"
#include "ui/hud/HudMotionEffect.h"
#include "ui/hud/HudVisualEffectView.h"
#include "ui/hud/SPWProgressAnimatedView.h"
#include "ui/hud/SPWRadialGradientLayer.h"

// 0 light, 1 dark, 2 custom.
enum SPWHUDStyle : long { SPWHUDStyleLight = 0, SPWHUDStyleDark = 1, SPWHUDStyleCustom = 2 };
// 1 none, 2 clear, 3 black, 4 radial gradient, 5 custom.
enum SPWHUDMaskType : unsigned long {
  SPWHUDMaskTypeNone = 1,
  SPWHUDMaskTypeClear = 2,
  SPWHUDMaskTypeBlack = 3,
  SPWHUDMaskTypeGradient = 4,
  SPWHUDMaskTypeCustom = 5,
};
// 0 the HUD's own ring spinner, 1 the platform activity indicator.
enum SPWHUDAnimationType : unsigned long { SPWHUDAnimationTypeFlat = 0, SPWHUDAnimationTypeNative = 1 };

inline constexpr const char* SPWProgressHUDDidReceiveTouchEventNotification =
    "SPWProgressHUDDidReceiveTouchEventNotification";
inline constexpr const char* SPWProgressHUDDidTouchDownInsideNotification = "SPWProgressHUDDidTouchDownInsideNotification";
inline constexpr const char* SPWProgressHUDWillDisappearNotification = "SPWProgressHUDWillDisappearNotification";
inline constexpr const char* SPWProgressHUDDidDisappearNotification = "SPWProgressHUDDidDisappearNotification";
inline constexpr const char* SPWProgressHUDWillAppearNotification = "SPWProgressHUDWillAppearNotification";
inline constexpr const char* SPWProgressHUDDidAppearNotification = "SPWProgressHUDDidAppearNotification";
inline constexpr const char* SPWProgressHUDStatusUserInfoKey = "SPWProgressHUDStatusUserInfoKey";

// A horizontal and vertical displacement.
struct HudOffset {
  double horizontal = 0, vertical = 0;
  bool operator==(const HudOffset&) const = default;
};

class SPWProgressHUD : public ui::View {
  struct Token {};

 public:
  OBJC_CLASS(SPWProgressHUD)
  using Status = std::optional<std::string>;
  using Completion = std::function<void()>;

  // ---- class operations (main thread) ----
  // The one instance, made on first use with the frame of the key window's bounds.
  static std::shared_ptr<SPWProgressHUD> sharedView();

  // Sets the status text and re-lays the panel out; shows nothing.
  static void setStatus(const Status& status);
  static void setDefaultStyle(SPWHUDStyle style);
  static void setDefaultMaskType(SPWHUDMaskType maskType);
  static void setDefaultAnimationType(SPWHUDAnimationType type);
  static void setContainerView(const ui::ViewRef& containerView);
  static void setMinimumSize(cg::Size minimumSize);
  static void setRingThickness(double ringThickness);
  static void setRingRadius(double radius);
  static void setRingNoTextRadius(double radius);
  static void setCornerRadius(double cornerRadius);
  static void setBorderColor(const ui::ColorRef& color);
  static void setBorderWidth(double width);
  static void setFont(const ui::FontRef& font);
  // Both also switch to the custom style. The panel colour takes the name of the view's own
  // background setter, which it hides: the HUD view itself is never painted.
  static void setForegroundColor(const ui::ColorRef& color);
  static void setBackgroundColor(ui::ColorRef color);
  static void setBackgroundLayerColor(const ui::ColorRef& color);
  static void setImageViewSize(cg::Size size);
  static void setInfoImage(const ui::ImageRef& image);
  static void setSuccessImage(const ui::ImageRef& image);
  static void setErrorImage(const ui::ImageRef& image);
  static void setViewForExtension(const ui::ViewRef& view);
  static void setMinimumDismissTimeInterval(double interval);
  static void setMaximumDismissTimeInterval(double interval);
  static void setFadeInAnimationDuration(double duration);
  static void setFadeOutAnimationDuration(double duration);
  static void setMaxSupportedWindowLevel(ui::WindowLevel level);
  static void setHapticsEnabled(bool enabled);
  static void setOffsetFromCenter(HudOffset offset);
  static void resetOffsetFromCenter();

  // A spinner until dismissed (counted for popActivity).
  static void show();
  static void showWithMaskType(SPWHUDMaskType maskType);
  static void showWithStatus(const Status& status);
  static void showWithStatus(const Status& status, SPWHUDMaskType maskType);
  // A progress ring at `progress` (0 to 1); a negative progress is a spinner.
  static void showProgress(float progress);
  static void showProgress(float progress, SPWHUDMaskType maskType);
  static void showProgress(float progress, const Status& status);
  static void showProgress(float progress, const Status& status, SPWHUDMaskType maskType);
  // A picture with the text, dismissed after displayDurationForString of the text.
  static void showInfoWithStatus(const Status& status);
  static void showInfoWithStatus(const Status& status, SPWHUDMaskType maskType);
  static void showSuccessWithStatus(const Status& status);
  static void showSuccessWithStatus(const Status& status, SPWHUDMaskType maskType);
  static void showErrorWithStatus(const Status& status);
  static void showErrorWithStatus(const Status& status, SPWHUDMaskType maskType);
  static void showImage(const ui::ImageRef& image, const Status& status);
  static void showImage(const ui::ImageRef& image, const Status& status, SPWHUDMaskType maskType);

  // One spinner show less; dismisses when none is left.
  static void popActivity();
  static void dismiss();
  static void dismissWithCompletion(Completion completion);
  static void dismissWithDelay(double delay);
  // The completion runs once the HUD is gone; never when a new show overtook the dismissal.
  static void dismissWithDelay(double delay, Completion completion);

  static bool isVisible();
  // length x 0.06 + 0.5 seconds (length in UTF-16 units), clamped to the minimum, then the
  // maximum dismiss time.
  static double displayDurationForString(const Status& string);

  // ---- the instance ----
  SPWProgressHUD(Token, const cg::Rect& frame);
  ~SPWProgressHUD() override;

  SPWHUDStyle defaultStyle() const { return defaultStyle_; }
  SPWHUDMaskType defaultMaskType() const { return defaultMaskType_; }
  SPWHUDAnimationType defaultAnimationType() const { return defaultAnimationType_; }
  const ui::ViewRef& containerView() const { return containerView_; }
  cg::Size minimumSize() const { return minimumSize_; }
  double ringThickness() const { return ringThickness_; }
  double ringRadius() const { return ringRadius_; }
  double ringNoTextRadius() const { return ringNoTextRadius_; }
  double cornerRadius() const { return cornerRadius_; }
  const ui::FontRef& font() const { return font_; }
  // The panel colour of the custom style (the HUD view itself stays clear).
  const ui::ColorRef& backgroundColor() const { return backgroundColor_; }
  const ui::ColorRef& foregroundColor() const { return foregroundColor_; }
  const ui::ColorRef& backgroundLayerColor() const { return backgroundLayerColor_; }
  cg::Size imageViewSize() const { return imageViewSize_; }
  const ui::ImageRef& infoImage() const { return infoImage_; }
  const ui::ImageRef& successImage() const { return successImage_; }
  const ui::ImageRef& errorImage() const { return errorImage_; }
  const ui::ViewRef& viewForExtension() const { return viewForExtension_; }
  double minimumDismissTimeInterval() const { return minimumDismissTimeInterval_; }
  double maximumDismissTimeInterval() const { return maximumDismissTimeInterval_; }
  HudOffset offsetFromCenter() const { return offsetFromCenter_; }
  double fadeInAnimationDuration() const { return fadeInAnimationDuration_; }
  double fadeOutAnimationDuration() const { return fadeOutAnimationDuration_; }
  ui::WindowLevel maxSupportedWindowLevel() const { return maxSupportedWindowLevel_; }
  bool hapticsEnabled() const { return hapticsEnabled_; }
  double progress() const { return progress_; }
  std::uint64_t activityCount() const { return activityCount_; }
  const std::shared_ptr<ns::Timer>& fadeOutTimer() const { return fadeOutTimer_; }
  bool isInitializing() const { return isInitializing_; }

  // Instance setters: ignored while the initialiser runs (except image view size, maximum
  // dismiss time and haptics).
  void instanceSetDefaultStyle(SPWHUDStyle style);
  void instanceSetDefaultMaskType(SPWHUDMaskType maskType);
  void instanceSetDefaultAnimationType(SPWHUDAnimationType type);
  void instanceSetContainerView(const ui::ViewRef& view);
  void instanceSetMinimumSize(cg::Size size);
  void instanceSetRingThickness(double thickness);
  void instanceSetRingRadius(double radius);
  void instanceSetRingNoTextRadius(double radius);
  void instanceSetCornerRadius(double radius);
  void instanceSetFont(const ui::FontRef& font);
  void instanceSetForegroundColor(const ui::ColorRef& color);
  void instanceSetBackgroundColor(const ui::ColorRef& color);
  void instanceSetBackgroundLayerColor(const ui::ColorRef& color);
  void instanceSetImageViewSize(cg::Size size);
  void instanceSetInfoImage(const ui::ImageRef& image);
  void instanceSetSuccessImage(const ui::ImageRef& image);
  void instanceSetErrorImage(const ui::ImageRef& image);
  void instanceSetViewForExtension(const ui::ViewRef& view);
  void instanceSetMinimumDismissTimeInterval(double interval);
  void instanceSetMaximumDismissTimeInterval(double interval);
  void instanceSetFadeInAnimationDuration(double duration);
  void instanceSetFadeOutAnimationDuration(double duration);
  void instanceSetMaxSupportedWindowLevel(ui::WindowLevel level);
  void instanceSetHapticsEnabled(bool enabled);
  void instanceSetOffsetFromCenter(HudOffset offset);
  // Invalidates the pending automatic dismiss and keeps the new timer (none for nullptr).
  void setFadeOutTimer(const std::shared_ptr<ns::Timer>& timer);

  // The instance's show and dismiss work (each queued on the main operation queue).
  void instanceSetStatus(const Status& status);
  void instanceShowProgress(float progress, const Status& status);
  void instanceShowImage(const ui::ImageRef& image, const Status& status, double duration);
  void instanceDismiss();
  void instanceDismissWithDelay(double delay, Completion completion);

  // Appearing, on the main thread inside the queued work.
  void showStatus(const Status& status);
  // Puts the full-screen control view into the container view or the front window (or brings
  // it to the front there), and the HUD into the control view.
  void updateViewHierarchy();
  // The frontmost visible key window on the main screen within the supported levels, or nullptr.
  ui::WindowRef frontWindow();
  void registerNotifications();
  // {"SPWProgressHUDStatusUserInfoKey": status} while the label has text; nil otherwise.
  ns::Dictionary notificationUserInfo();
  void controlViewDidReceiveTouchEvent(const ui::ControlRef& sender, const ui::EventRef& event);

  // ---- views, made on first access; each access re-applies the current settings ----
  const ui::ControlRef& controlView();
  const ui::ViewRef& backgroundView();
  const std::shared_ptr<SPWRadialGradientLayer>& backgroundRadialGradientLayer();
  const std::shared_ptr<HudVisualEffectView>& hudView();
  const std::shared_ptr<HudVisualEffectView>& hudVibrancyView();
  const ui::LabelRef& statusLabel();
  const std::shared_ptr<HudTintedImageView>& imageView();
  // The HUD's own spinner (animation type 0) or the platform activity indicator.
  const ui::ViewRef& indefiniteAnimatedView();
  const std::shared_ptr<SPWProgressAnimatedView>& ringView();
  const std::shared_ptr<SPWProgressAnimatedView>& backgroundRingView();

  // ---- geometry ----
  // Sizes the panel around the picture or indicator and the text, and places them in it.
  void updateHUDFrame();
  // Centres the panel at 45 % of the height left free by the keyboard (animated with the
  // keyboard when a keyboard notification asks), or on the container view.
  void positionHUD(const ns::Notification* notification);
  void moveToPoint(cg::Point point, double rotateAngle);
  void updateMotionEffectForOrientation(ui::InterfaceOrientation orientation);
  void updateMotionEffectForXMotionEffectType(HudInterpolatingMotionEffectType xType,
                                              HudInterpolatingMotionEffectType yType);
  double visibleKeyboardHeight();
  ui::ColorRef foregroundColorForStyle() const;
  ui::ColorRef backgroundColorForStyle() const;
  void addBlur();
  void cancelRingLayerAnimation();
  void cancelIndefiniteAnimatedViewAnimation();

 private:
  void commonInit();
  bool canSet() const { return !isInitializing_; }

  bool isInitializing_ = true;
  SPWHUDStyle defaultStyle_ = SPWHUDStyleLight;
  SPWHUDMaskType defaultMaskType_ = SPWHUDMaskTypeNone;
  SPWHUDAnimationType defaultAnimationType_ = SPWHUDAnimationTypeFlat;
  ui::ViewRef containerView_;
  cg::Size minimumSize_{0, 0};
  double ringThickness_ = 2;
  double ringRadius_ = 18;
  double ringNoTextRadius_ = 24;
  double cornerRadius_ = 14;
  ui::FontRef font_;
  ui::ColorRef backgroundColor_;
  ui::ColorRef foregroundColor_;
  ui::ColorRef backgroundLayerColor_;
  cg::Size imageViewSize_{28, 28};
  ui::ImageRef infoImage_, successImage_, errorImage_;
  ui::ViewRef viewForExtension_;
  double minimumDismissTimeInterval_ = 5.0;
  double maximumDismissTimeInterval_;
  HudOffset offsetFromCenter_;
  double fadeInAnimationDuration_ = 0.15f;
  double fadeOutAnimationDuration_ = 0.15f;
  ui::WindowLevel maxSupportedWindowLevel_ = ui::WindowLevelNormal;
  bool hapticsEnabled_ = false;
  double progress_ = 0;
  std::uint64_t activityCount_ = 0;
  std::shared_ptr<ns::Timer> fadeOutTimer_;

  ui::ControlRef controlView_;
  ui::ViewRef backgroundView_;
  std::shared_ptr<SPWRadialGradientLayer> backgroundRadialGradientLayer_;
  std::shared_ptr<HudVisualEffectView> hudView_;
  std::shared_ptr<HudVisualEffectView> hudVibrancyView_;
  ui::LabelRef statusLabel_;
  std::shared_ptr<HudTintedImageView> imageView_;
  ui::ViewRef indefiniteAnimatedView_;
  std::shared_ptr<SPWProgressAnimatedView> ringView_;
  std::shared_ptr<SPWProgressAnimatedView> backgroundRingView_;
};
