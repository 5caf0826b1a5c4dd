// ui::View is a rectangle on screen and the node of the view tree: geometry (frame, bounds,
// center, transform, kept in its layer), looks (alpha, hidden, background, corner radius through
// the layer), subviews in back-to-front order with the move callbacks, hit testing and
// coordinate conversion, layout (autoresizing, layoutSubviews, sizeThatFits), drawing (drawRect
// into a cg::Context), gesture recognisers, and the block animations that change model values
// at once and finish on the platform clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace ui {

class View;
class Window;
class ViewController;
class GestureRecognizer;
class LayoutConstraint;
using ViewRef = std::shared_ptr<View>;
using WindowRef = std::shared_ptr<Window>;
using GestureRecognizerRef = std::shared_ptr<GestureRecognizer>;
using LayoutConstraintRef = std::shared_ptr<LayoutConstraint>;

// Accessibility traits: what an element is to assistive technology, as flags (kept for those who
// ask; nothing is read aloud here). The values are the platform's.
using AccessibilityTraits = std::uint64_t;
inline constexpr AccessibilityTraits AccessibilityTraitNone = 0;
// A heading that divides content into sections (a screen's title).
inline constexpr AccessibilityTraits AccessibilityTraitHeader = 1 << 16;

// Autoresizing mask bits.
inline constexpr unsigned ViewAutoresizingNone = 0;
inline constexpr unsigned ViewAutoresizingFlexibleLeftMargin = 1 << 0;
inline constexpr unsigned ViewAutoresizingFlexibleWidth = 1 << 1;
inline constexpr unsigned ViewAutoresizingFlexibleRightMargin = 1 << 2;
inline constexpr unsigned ViewAutoresizingFlexibleTopMargin = 1 << 3;
inline constexpr unsigned ViewAutoresizingFlexibleHeight = 1 << 4;
inline constexpr unsigned ViewAutoresizingFlexibleBottomMargin = 1 << 5;

// Animation options.
inline constexpr unsigned ViewAnimationOptionLayoutSubviews = 1 << 0;
inline constexpr unsigned ViewAnimationOptionAllowUserInteraction = 1 << 1;
inline constexpr unsigned ViewAnimationOptionBeginFromCurrentState = 1 << 2;
inline constexpr unsigned ViewAnimationOptionRepeat = 1 << 3;
inline constexpr unsigned ViewAnimationOptionAutoreverse = 1 << 4;
inline constexpr unsigned ViewAnimationOptionOverrideInheritedDuration = 1 << 5;
inline constexpr unsigned ViewAnimationOptionOverrideInheritedCurve = 1 << 6;
inline constexpr unsigned ViewAnimationOptionAllowAnimatedContent = 1 << 7;
inline constexpr unsigned ViewAnimationOptionShowHideTransitionViews = 1 << 8;
inline constexpr unsigned ViewAnimationOptionCurveEaseInOut = 0 << 16;
inline constexpr unsigned ViewAnimationOptionCurveEaseIn = 1 << 16;
inline constexpr unsigned ViewAnimationOptionCurveEaseOut = 2 << 16;
inline constexpr unsigned ViewAnimationOptionCurveLinear = 3 << 16;
inline constexpr unsigned ViewAnimationOptionTransitionNone = 0 << 20;
inline constexpr unsigned ViewAnimationOptionTransitionFlipFromLeft = 1 << 20;
inline constexpr unsigned ViewAnimationOptionTransitionFlipFromRight = 2 << 20;
inline constexpr unsigned ViewAnimationOptionTransitionCurlUp = 3 << 20;
inline constexpr unsigned ViewAnimationOptionTransitionCurlDown = 4 << 20;
inline constexpr unsigned ViewAnimationOptionTransitionCrossDissolve = 5 << 20;
inline constexpr unsigned ViewAnimationOptionTransitionFlipFromTop = 6 << 20;
inline constexpr unsigned ViewAnimationOptionTransitionFlipFromBottom = 7 << 20;

// "No intrinsic size" in one dimension.
inline constexpr double ViewNoIntrinsicMetric = -1;

// A value a view animation changed.
using AnimatedValue = std::variant<double, cg::Point, cg::Rect, cg::AffineTransform, ColorRef>;

struct ViewAnimationChange {
  std::weak_ptr<View> view;
  std::string key;  // "frame", "bounds", "center", "alpha", "transform", "backgroundColor", ...
  AnimatedValue from, to;
};

// The record of one animation block: what it changed and how it was timed.
struct ViewAnimationRecord {
  double duration = 0, delay = 0;
  unsigned options = 0;
  std::optional<double> springDamping, springVelocity;
  bool transition = false;  // a transitionWithView block
  double startTime = 0;     // platform clock
  std::vector<ViewAnimationChange> changes;
  bool completed = false;  // the completion ran (or would have)
  bool finished = false;   // ran to its end (false when removed early)
};
using ViewAnimationRecordRef = std::shared_ptr<ViewAnimationRecord>;

class View : public Responder, public ca::LayerDelegate {
 public:
  OBJC_CLASS(View)

  View();
  explicit View(const cg::Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  template <class T = View>
  static std::shared_ptr<T> make(const cg::Rect& frame = {}) {
    return std::make_shared<T>(frame);
  }

  // ---- geometry ----
  cg::Rect frame() const { return layer_->frame(); }
  virtual void setFrame(const cg::Rect& frame);
  cg::Rect bounds() const { return layer_->bounds(); }
  virtual void setBounds(const cg::Rect& bounds);
  cg::Point center() const { return layer_->position(); }
  virtual void setCenter(const cg::Point& center);
  cg::AffineTransform transform() const { return layer_->affineTransform(); }
  virtual void setTransform(const cg::AffineTransform& t);
  const ca::LayerRef& layer() const { return layer_; }

  // ---- looks ----
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double alpha);
  bool isHidden() const { return layer_->isHidden(); }
  virtual void setHidden(bool hidden);
  const ColorRef& backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(const ColorRef& color);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  bool isOpaque() const { return layer_->isOpaque(); }
  void setOpaque(bool opaque) { layer_->setOpaque(opaque); }
  ViewContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(ViewContentMode mode);
  // The tint: own, or inherited from the superview, or the system blue.
  ColorRef tintColor() const;
  void setTintColor(const ColorRef& color);
  virtual void tintColorDidChange() {}
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }

  // ---- interaction ----
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

  // ---- the tree ----
  ViewRef superview() const { return superview_.lock(); }
  const std::vector<ViewRef>& subviews() const { return subviews_; }
  // The window this view is in (itself for a window), or nullptr.
  WindowRef window() const;
  void addSubview(const ViewRef& view);
  void insertSubviewAtIndex(const ViewRef& view, std::size_t index);
  void insertSubviewBelow(const ViewRef& view, const ViewRef& sibling);
  void insertSubviewAbove(const ViewRef& view, const ViewRef& sibling);
  void exchangeSubviewAtIndex(std::size_t a, std::size_t b);
  void bringSubviewToFront(const ViewRef& view);
  void sendSubviewToBack(const ViewRef& view);
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;
  bool isDescendantOfView(const ViewRef& view) const { return isDescendantOfView(view.get()); }
  // This view or the first descendant (depth first, in subview order) with the tag.
  ViewRef viewWithTag(long tag);

  // Move callbacks, for subclasses.
  virtual void willMoveToSuperview(const ViewRef& newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(const WindowRef& newWindow) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(const ViewRef& subview) {}
  virtual void willRemoveSubview(const ViewRef& subview) {}

  // ---- coordinates and hit testing ----
  // `view` null: this view's window (or the root of its tree when it has none).
  cg::Point convertPointToView(cg::Point point, const ViewRef& view) const;
  cg::Point convertPointFromView(cg::Point point, const ViewRef& view) const;
  cg::Rect convertRectToView(const cg::Rect& rect, const ViewRef& view) const;
  cg::Rect convertRectFromView(const cg::Rect& rect, const ViewRef& view) const;
  // The deepest visible, interactive view under the point (in this view's coordinates).
  virtual ViewRef hitTest(cg::Point point, const EventRef& event);
  virtual bool pointInside(cg::Point point, const EventRef& event) const;

  // ---- layout ----
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
  virtual cg::Size sizeThatFits(cg::Size size) const;
  void sizeToFit();
  virtual cg::Size intrinsicContentSize() const { return {ViewNoIntrinsicMetric, ViewNoIntrinsicMetric}; }
  void invalidateIntrinsicContentSize();
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view (if marked) and its subviews, top down.
  void layoutIfNeeded();
  virtual void layoutSubviews();

  // Constraints (see LayoutConstraint.h): kept by the view that is their common ancestor.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesAutoresizing_ = t; }
  const std::vector<LayoutConstraintRef>& constraints() const { return constraints_; }
  void addConstraint(const LayoutConstraintRef& constraint);
  void addConstraints(const std::vector<LayoutConstraintRef>& constraints);
  void removeConstraint(const LayoutConstraintRef& constraint);
  void removeConstraints(const std::vector<LayoutConstraintRef>& constraints);
  void setNeedsUpdateConstraints() { needsUpdateConstraints_ = true; setNeedsLayout(); }
  bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
  void updateConstraintsIfNeeded();
  virtual void updateConstraints() {}
  // Priorities for constraint solving against the intrinsic size.
  float contentHuggingPriority(int axis) const { return hugging_[axis & 1]; }
  void setContentHuggingPriority(float p, int axis) { hugging_[axis & 1] = p; }
  float contentCompressionResistancePriority(int axis) const { return compression_[axis & 1]; }
  void setContentCompressionResistancePriority(float p, int axis) { compression_[axis & 1] = p; }

  // ---- drawing ----
  void setNeedsDisplay();
  void setNeedsDisplayInRect(const cg::Rect& rect) { setNeedsDisplay(); }
  // Draws the view's own content into the current image context, in bounds coordinates.
  virtual void drawRect(const cg::Rect& rect) {}
  // Renders the view and its subviews into a new image of its bounds size (0 scale: the screen's).
  ImageRef snapshotImage(double scale = 0);
  bool drawViewHierarchyInRect(const cg::Rect& rect, bool afterScreenUpdates);

  // ---- editing ----
  // Makes the first responder inside this view resign (always, when force). True when none is left.
  bool endEditing(bool force);
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override;
  ResponderRef nextResponder() const override;

  // ---- gestures ----
  void addGestureRecognizer(const GestureRecognizerRef& recognizer);
  void removeGestureRecognizer(const GestureRecognizerRef& recognizer);
  const std::vector<GestureRecognizerRef>& gestureRecognizers() const { return gestureRecognizers_; }
  // Whether a recogniser attached here (or above) may begin; controls refuse taps meant for them.
  virtual bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) { return true; }

  // Motion effects: kept so callers can read them back (the device does not tilt).
  void addMotionEffect(const objc::ObjectRef& effect);
  void removeMotionEffect(const objc::ObjectRef& effect);
  const std::vector<objc::ObjectRef>& motionEffects() const { return motionEffects_; }

  // ---- accessibility ----
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  bool isAccessibilityElement() const { return accessibilityElement_; }
  void setIsAccessibilityElement(bool e) { accessibilityElement_ = e; }
  AccessibilityTraits accessibilityTraits() const { return accessibilityTraits_; }
  void setAccessibilityTraits(AccessibilityTraits traits) { accessibilityTraits_ = traits; }

  // The controller whose view this is, if any.
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }
  void setViewController(const std::shared_ptr<ViewController>& c) { controller_ = c; }

  // Called after loading from a layout file, once every outlet is connected.
  virtual void awakeFromNib() {}

  std::string description() const override;

  // ---- animations ----
  using Block = std::function<void()>;
  using Completion = std::function<void(bool finished)>;
  static void animateWithDuration(double duration, Block animations, Completion completion = nullptr);
  static void animateWithDuration(double duration, double delay, unsigned options, Block animations,
                                  Completion completion);
  static void animateWithDuration(double duration, double delay, double dampingRatio, double velocity,
                                  unsigned options, Block animations, Completion completion);
  static void transitionWithView(const ViewRef& view, double duration, unsigned options, Block animations,
                                 Completion completion);
  static void performWithoutAnimation(const Block& actions);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);
  // The records of the animation blocks run so far (the last 1000), oldest first.
  static std::vector<ViewAnimationRecordRef> recordedAnimations();
  static void clearRecordedAnimations();

  // The layer delegate side: draws through drawRect, lays out through layoutSubviews.
  void drawLayerInContext(ca::Layer& layer, const cg::ContextRef& ctx) override;

 protected:
  // Records a change of a view property for the animation block being run, if any.
  void recordChange(const std::string& key, AnimatedValue from, AnimatedValue to);
  // Subclasses with layers of their own kind make them here (called once, from the constructor).
  explicit View(const cg::Rect& frame, ca::LayerRef layer);

 private:
  friend class Window;
  void insertAt(const ViewRef& view, std::size_t index);
  void applyAutoresizing(cg::Size oldSize);
  void notifyWindowChange(const WindowRef& oldWindow, const WindowRef& newWindow, bool will);
  void syncSublayer(const ViewRef& view);

  ca::LayerRef layer_;
  std::weak_ptr<View> superview_;
  std::vector<ViewRef> subviews_;
  std::weak_ptr<ViewController> controller_;
  ColorRef backgroundColor_;
  ColorRef tintColor_;
  ViewContentMode contentMode_ = ViewContentMode::ScaleToFill;
  long tag_ = 0;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  unsigned autoresizingMask_ = ViewAutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = true;  // a new view lays out in its first pass
  bool translatesAutoresizing_ = true;
  bool needsUpdateConstraints_ = false;
  float hugging_[2] = {250, 250};
  float compression_[2] = {750, 750};
  std::vector<LayoutConstraintRef> constraints_;
  std::vector<GestureRecognizerRef> gestureRecognizers_;
  std::vector<objc::ObjectRef> motionEffects_;
  std::string accessibilityIdentifier_;
  std::string accessibilityLabel_;
  bool accessibilityElement_ = false;
  AccessibilityTraits accessibilityTraits_ = AccessibilityTraitNone;
};

// The system's default tint (blue 0, 122, 255).
ColorRef defaultTintColor();

}  // namespace ui
