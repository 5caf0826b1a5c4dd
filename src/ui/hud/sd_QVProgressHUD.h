// The indicator HUD: a modal overlay over one host view, a full-size backdrop with a rounded
// bezel centred in it holding an indicator (spinner, pie, ring, bar or a custom view), a label,
// a details label and a button, stacked and sized by layout constraints. Any number can exist,
// each owned by its host view. Showing can wait for a grace time, and hiding waits until the HUD
// has been up for its minimum time; both fade or zoom over 0.3 s on the platform clock. The
// older operations (hide all, show while a task runs, the single-property accessors) keep
// working over the same machinery.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Progress.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Window.h"
#include "ui/hud/HudDisplayLink.h"
#include "ui/hud/sd_QVBackgroundView.h"
#include "ui/hud/sd_QVProgressHUDRoundedButton.h"

class sd_QVProgressHUD;

// 0 spinner, 1 pie, 2 horizontal bar, 3 ring, 4 custom view, 5 text only.
enum sd_QVProgressHUDMode : long {
  sd_QVProgressHUDModeIndeterminate = 0,
  sd_QVProgressHUDModeDeterminate = 1,
  sd_QVProgressHUDModeDeterminateHorizontalBar = 2,
  sd_QVProgressHUDModeAnnularDeterminate = 3,
  sd_QVProgressHUDModeCustomView = 4,
  sd_QVProgressHUDModeText = 5,
};

// 0 fade, 1 zoom (in when showing, out when hiding), 2 zoom out, 3 zoom in.
enum sd_QVProgressHUDAnimation : long {
  sd_QVProgressHUDAnimationFade = 0,
  sd_QVProgressHUDAnimationZoom = 1,
  sd_QVProgressHUDAnimationZoomOut = 2,
  sd_QVProgressHUDAnimationZoomIn = 3,
};

class sd_QVProgressHUDDelegate {
 public:
  virtual ~sd_QVProgressHUDDelegate() = default;
  // After every hide, once the HUD is done.
  virtual void hudWasHidden(const std::shared_ptr<sd_QVProgressHUD>& hud) {}
};

class sd_QVProgressHUD : public ui::View {
  struct Token {};

 public:
  OBJC_CLASS(sd_QVProgressHUD)
  using Block = std::function<void()>;

  // ---- class operations ----
  // A HUD covering `view`, removed from it when hidden, added to it and shown.
  static std::shared_ptr<sd_QVProgressHUD> showHUDAddedTo(const ui::ViewRef& view, bool animated);
  // Hides the frontmost unfinished HUD of the view (then removed from it); false when none.
  static bool hideHUDForView(const ui::ViewRef& view, bool animated);
  // The frontmost HUD among the view's subviews that is not finishing, or nullptr.
  static std::shared_ptr<sd_QVProgressHUD> HUDForView(const ui::ViewRef& view);
  // Hides every HUD of the view (finishing or not) and answers how many there were.
  static unsigned long hideAllHUDsForView(const ui::ViewRef& view, bool animated);
  static std::vector<std::shared_ptr<sd_QVProgressHUD>> allHUDsForView(const ui::ViewRef& view);

  // ---- initialisers ----
  static std::shared_ptr<sd_QVProgressHUD> initWithFrame(const cg::Rect& frame);
  // The view's bounds.
  static std::shared_ptr<sd_QVProgressHUD> initWithView(const ui::ViewRef& view);
  static std::shared_ptr<sd_QVProgressHUD> initWithWindow(const ui::WindowRef& window);
  sd_QVProgressHUD(Token, const cg::Rect& frame);
  ~sd_QVProgressHUD() override;

  // ---- showing and hiding ----
  void showAnimated(bool animated);
  void hideAnimated(bool animated);
  void hideAnimated(bool animated, double delay);

  // ---- older operations ----
  void show(bool animated) { showAnimated(animated); }
  void hide(bool animated) { hideAnimated(animated); }
  void hide(bool animated, double delay) { hideAnimated(animated, delay); }
  // Shows, sends `selector` with `object` to `target` on the global queue, hides when it returns.
  void showWhileExecuting(const std::string& selector, const objc::ObjectRef& target, const ns::Value& object,
                          bool animated);
  // Shows, runs `block` on `queue` (the default-priority global queue when not given), hides
  // on the main queue when it returns; the completion runs after the hide.
  void showAnimated(bool animated, Block block);
  void showAnimated(bool animated, Block block, Block completion);
  void showAnimated(bool animated, Block block, dispatch::QueueRef queue);
  void showAnimated(bool animated, Block block, dispatch::QueueRef queue, Block completion);
  void cleanUp();

  // ---- state ----
  const ui::ColorRef& activityIndicatorColor() const { return activityIndicatorColor_; }
  // Also colours a current spinner.
  void setActivityIndicatorColor(const ui::ColorRef& color);
  double opacity() const { return opacity_; }
  void setOpacity(double opacity) { opacity_ = opacity; }
  bool removeFromSuperViewOnHide() const { return removeFromSuperViewOnHide_; }
  void setRemoveFromSuperViewOnHide(bool remove) { removeFromSuperViewOnHide_ = remove; }
  bool square() const { return square_; }
  void setSquare(bool square);
  bool defaultMotionEffectsEnabled() const { return defaultMotionEffectsEnabled_; }
  void setDefaultMotionEffectsEnabled(bool enabled);
  bool useAnimation() const { return useAnimation_; }
  bool hasFinished() const { return finished_; }
  bool taskInProgress() const { return taskInProgress_; }
  float progress() const { return progress_; }
  void setProgress(float progress);
  std::shared_ptr<sd_QVProgressHUDDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<sd_QVProgressHUDDelegate>& delegate) { delegate_ = delegate; }
  Block completionBlock() const;
  void setCompletionBlock(Block block);
  double graceTime() const { return graceTime_; }
  void setGraceTime(double seconds) { graceTime_ = seconds; }
  double minShowTime() const { return minShowTime_; }
  void setMinShowTime(double seconds) { minShowTime_ = seconds; }
  sd_QVProgressHUDMode mode() const { return mode_; }
  void setMode(sd_QVProgressHUDMode mode);
  const ui::ColorRef& contentColor() const { return contentColor_; }
  void setContentColor(const ui::ColorRef& color);
  sd_QVProgressHUDAnimation animationType() const { return animationType_; }
  void setAnimationType(sd_QVProgressHUDAnimation type) { animationType_ = type; }
  double margin() const { return margin_; }
  void setMargin(double margin);
  const ns::ProgressRef& progressObject() const { return progressObject_; }
  void setProgressObject(const ns::ProgressRef& progress);
  cg::Point offset() const { return offset_; }
  void setOffset(cg::Point offset);
  cg::Size minSize() const { return minSize_; }
  void setMinSize(cg::Size size);
  // When the HUD last became visible (platform clock seconds); none while hidden.
  std::optional<double> showStarted() const { return showStarted_; }

  const std::shared_ptr<sd_QVBackgroundView>& bezelView() const { return bezelView_; }
  const std::shared_ptr<sd_QVBackgroundView>& backgroundView() const { return backgroundView_; }
  const ui::ViewRef& customView() const { return customView_; }
  void setCustomView(const ui::ViewRef& view);
  const ui::LabelRef& label() const { return label_; }
  const ui::LabelRef& detailsLabel() const { return detailsLabel_; }
  const std::shared_ptr<sd_QVProgressHUDRoundedButton>& button() const { return button_; }
  const ui::ViewRef& indicator() const { return indicator_; }
  const ui::ViewRef& topSpacer() const { return topSpacer_; }
  const ui::ViewRef& bottomSpacer() const { return bottomSpacer_; }
  const std::vector<ui::LayoutConstraintRef>& paddingConstraints() const { return paddingConstraints_; }
  const std::vector<ui::LayoutConstraintRef>& bezelConstraints() const { return bezelConstraints_; }
  // The pending timers; none once fired or invalidated.
  std::shared_ptr<ns::Timer> graceTimer() const { return pending(graceTimer_); }
  std::shared_ptr<ns::Timer> minShowTimer() const { return pending(minShowTimer_); }
  std::shared_ptr<ns::Timer> hideDelayTimer() const { return pending(hideDelayTimer_); }
  std::shared_ptr<HudDisplayLink> progressObjectDisplayLink() const { return progressObjectDisplayLink_.lock(); }

  // ---- older single-property accessors ----
  std::string labelText() const { return label_->text(); }
  void setLabelText(const std::string& text) { label_->setText(text); }
  ui::FontRef labelFont() const { return label_->font(); }
  void setLabelFont(const ui::FontRef& font) { label_->setFont(font); }
  ui::ColorRef labelColor() const { return label_->textColor(); }
  void setLabelColor(const ui::ColorRef& color) { label_->setTextColor(color); }
  std::string detailsLabelText() const { return detailsLabel_->text(); }
  void setDetailsLabelText(const std::string& text) { detailsLabel_->setText(text); }
  ui::FontRef detailsLabelFont() const { return detailsLabel_->font(); }
  void setDetailsLabelFont(const ui::FontRef& font) { detailsLabel_->setFont(font); }
  ui::ColorRef detailsLabelColor() const { return detailsLabel_->textColor(); }
  void setDetailsLabelColor(const ui::ColorRef& color) { detailsLabel_->setTextColor(color); }
  const ui::ColorRef& color() const { return bezelView_->color(); }
  void setColor(const ui::ColorRef& color) { bezelView_->setColor(color); }
  double xOffset() const { return offset_.x; }
  void setXOffset(double x) { setOffset(cg::Point{x, offset_.y}); }
  double yOffset() const { return offset_.y; }
  void setYOffset(double y) { setOffset(cg::Point{offset_.x, y}); }
  double cornerRadius() const { return bezelView_->layer()->cornerRadius(); }
  void setCornerRadius(double radius) { bezelView_->layer()->setCornerRadius(radius); }
  // The dimmed backdrop: solid, white 0 at alpha 0.2.
  bool disd_QVackground() const;
  void setDisd_QVackground(bool dim);
  cg::Size size() const { return bezelView_->frame().size; }

  // ---- views and layout ----
  void setupViews();
  void updateIndicators();
  void updateViewsForColor(const ui::ColorRef& color);
  void updateBezelMotionEffects();
  void updateConstraints() override;
  void layoutSubviews() override;
  void updatePaddingConstraints();
  static void applyPriority(ui::LayoutPriority priority, const std::vector<ui::LayoutConstraintRef>& constraints);

  void didMoveToSuperview() override;

 private:
  static std::shared_ptr<ns::Timer> pending(const std::weak_ptr<ns::Timer>& timer) {
    auto t = timer.lock();
    return t && t->isValid() ? t : nullptr;
  }
  void commonInit();
  void registerForNotifications();
  void updateForCurrentOrientation();
  void showUsingAnimation(bool animated);
  void hideUsingAnimation(bool animated);
  void animateIn(bool animatingIn, sd_QVProgressHUDAnimation type, std::function<void()> completion);
  void done();
  void handleGraceTimer();
  void handleMinShowTimer();
  void setProgressDisplayLinkEnabled(bool enabled);
  void setProgressObjectDisplayLink(const std::shared_ptr<HudDisplayLink>& link);
  void updateProgressFromProgressObject();

  ui::ColorRef activityIndicatorColor_;
  double opacity_ = 1;
  bool removeFromSuperViewOnHide_ = false;
  bool square_ = false;
  bool defaultMotionEffectsEnabled_ = true;
  bool useAnimation_ = false;
  bool finished_ = false;
  bool taskInProgress_ = false;
  float progress_ = 0;
  std::weak_ptr<sd_QVProgressHUDDelegate> delegate_;
  mutable std::mutex completionMutex_;
  Block completionBlock_;
  double graceTime_ = 0;
  double minShowTime_ = 0;
  sd_QVProgressHUDMode mode_ = sd_QVProgressHUDModeIndeterminate;
  ui::ColorRef contentColor_;
  sd_QVProgressHUDAnimation animationType_ = sd_QVProgressHUDAnimationFade;
  double margin_ = 20;
  ns::ProgressRef progressObject_;
  std::shared_ptr<sd_QVBackgroundView> bezelView_;
  std::shared_ptr<sd_QVBackgroundView> backgroundView_;
  ui::ViewRef customView_;
  ui::LabelRef label_;
  ui::LabelRef detailsLabel_;
  std::shared_ptr<sd_QVProgressHUDRoundedButton> button_;
  ui::ViewRef indicator_;
  std::optional<double> showStarted_;
  std::vector<ui::LayoutConstraintRef> paddingConstraints_;
  std::vector<ui::LayoutConstraintRef> bezelConstraints_;
  ui::ViewRef topSpacer_;
  ui::ViewRef bottomSpacer_;
  std::weak_ptr<ns::Timer> graceTimer_;
  std::weak_ptr<ns::Timer> minShowTimer_;
  std::weak_ptr<ns::Timer> hideDelayTimer_;
  std::weak_ptr<HudDisplayLink> progressObjectDisplayLink_;
  cg::Point offset_{0, 0};
  cg::Size minSize_{0, 0};
  std::shared_ptr<objc::Object> orientationObserver_;
};
