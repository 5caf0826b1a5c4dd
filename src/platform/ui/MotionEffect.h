// Motion effects (a view tilting with the device): kept on the view so callers can read them
// back; the emulated device does not tilt, so they never move anything.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

namespace ui {

enum class InterpolatingMotionEffectType { TiltAlongHorizontalAxis = 0, TiltAlongVerticalAxis = 1 };

class MotionEffect : public objc::Object {
 public:
  OBJC_CLASS(MotionEffect)
};
using MotionEffectRef = std::shared_ptr<MotionEffect>;

class InterpolatingMotionEffect : public MotionEffect {
 public:
  OBJC_CLASS(InterpolatingMotionEffect)
  InterpolatingMotionEffect() = default;
  InterpolatingMotionEffect(std::string keyPath, InterpolatingMotionEffectType type)
      : keyPath(std::move(keyPath)), type(type) {}
  std::string keyPath;
  InterpolatingMotionEffectType type = InterpolatingMotionEffectType::TiltAlongHorizontalAxis;
  ns::Value minimumRelativeValue, maximumRelativeValue;
};

class MotionEffectGroup : public MotionEffect {
 public:
  OBJC_CLASS(MotionEffectGroup)
  std::vector<MotionEffectRef> motionEffects;
};

}  // namespace ui
