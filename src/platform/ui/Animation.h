// Layer animations as records: what a layer was asked to animate (key path, values, timing,
// repetition), kept on the layer under a key until the animation's time on the platform clock is
// over or it is removed. Nothing is interpolated: model values change at once, and tests read
// the records. A delegate hears the start and the stop (finished, or removed early).
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ca {

class Animation;
using AnimationRef = std::shared_ptr<Animation>;

inline constexpr const char* kCAMediaTimingFunctionLinear = "linear";
inline constexpr const char* kCAMediaTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kCAMediaTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kCAMediaTimingFunctionDefault = "default";

inline constexpr const char* kCAFillModeRemoved = "removed";
inline constexpr const char* kCAFillModeForwards = "forwards";
inline constexpr const char* kCAFillModeBackwards = "backwards";
inline constexpr const char* kCAFillModeBoth = "both";

inline constexpr double HUGE_REPEAT = std::numeric_limits<double>::infinity();

class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(const AnimationRef& animation) {}
  virtual void animationDidStop(const AnimationRef& animation, bool finished) {}
};

class Animation : public objc::Object {
 public:
  static AnimationRef animation() { return std::make_shared<Animation>(); }

  double duration = 0.25;  // the platform default when 0 is given
  double beginTime = 0;    // platform clock seconds; 0: when added
  double timeOffset = 0;
  double speed = 1;
  double repeatCount = 0;      // HUGE_REPEAT for ever
  double repeatDuration = 0;
  bool autoreverses = false;
  bool removedOnCompletion = true;
  std::string fillMode = kCAFillModeRemoved;
  std::string timingFunction = kCAMediaTimingFunctionDefault;
  std::shared_ptr<AnimationDelegate> delegate;  // animations hold their delegate strongly

  // Blocks some callers use instead of a delegate.
  std::function<void()> onStart;
  std::function<void(bool finished)> onStop;

  // How long one run takes, with repeats and autoreverse; infinity for endless animations.
  double activeDuration() const;

  virtual AnimationRef copy() const { return std::make_shared<Animation>(*this); }
  std::string className() const override { return "CAAnimation"; }

  Animation() = default;
  Animation(const Animation&) = default;
};

class PropertyAnimation : public Animation {
 public:
  std::string keyPath;
  bool additive = false;
  bool cumulative = false;
  AnimationRef copy() const override { return std::make_shared<PropertyAnimation>(*this); }
  std::string className() const override { return "CAPropertyAnimation"; }
};

// fromValue / toValue / byValue as values: numbers, "{x, y}" / "{{x, y}, {w, h}}" texts, colours.
class BasicAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath);
  ns::Value fromValue, toValue, byValue;
  AnimationRef copy() const override { return std::make_shared<BasicAnimation>(*this); }
  std::string className() const override { return "CABasicAnimation"; }
};

class SpringAnimation : public BasicAnimation {
 public:
  static std::shared_ptr<SpringAnimation> animationWithKeyPath(std::string keyPath);
  double mass = 1, stiffness = 100, damping = 10, initialVelocity = 0;
  AnimationRef copy() const override { return std::make_shared<SpringAnimation>(*this); }
  std::string className() const override { return "CASpringAnimation"; }
};

class KeyframeAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(std::string keyPath);
  std::vector<ns::Value> values;
  std::vector<double> keyTimes;
  std::vector<std::string> timingFunctions;
  std::string calculationMode = "linear";
  AnimationRef copy() const override { return std::make_shared<KeyframeAnimation>(*this); }
  std::string className() const override { return "CAKeyframeAnimation"; }
};

class AnimationGroup : public Animation {
 public:
  std::vector<AnimationRef> animations;
  AnimationRef copy() const override { return std::make_shared<AnimationGroup>(*this); }
  std::string className() const override { return "CAAnimationGroup"; }
};

// Implicit-animation settings of the current thread's transaction.
class Transaction {
 public:
  static void begin();
  // Runs the completion block (after the transaction's animations when any, else on the next
  // main-loop turn) and pops the settings.
  static void commit();
  static void flush() {}
  static bool disableActions();
  static void setDisableActions(bool disable);
  static double animationDuration();
  static void setAnimationDuration(double duration);
  static void setCompletionBlock(std::function<void()> block);
};

}  // namespace ca
