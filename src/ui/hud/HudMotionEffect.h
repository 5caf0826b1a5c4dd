// Tilt effects: an interpolating motion effect moves a key path of a view (its centre's x or y)
// between two relative values as the device tilts along one axis; a group applies several
// together. The emulated device does not tilt, so views keep them for whoever reads them back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

enum HudInterpolatingMotionEffectType : long {
  HudInterpolatingMotionEffectTypeTiltAlongHorizontalAxis = 0,
  HudInterpolatingMotionEffectTypeTiltAlongVerticalAxis = 1,
};

class HudMotionEffect : public objc::Object {
 public:
  std::string className() const override { return "UIMotionEffect"; }
};

class HudInterpolatingMotionEffect : public HudMotionEffect {
 public:
  HudInterpolatingMotionEffect(std::string keyPath, HudInterpolatingMotionEffectType type)
      : keyPath_(std::move(keyPath)), type_(type) {}
  const std::string& keyPath() const { return keyPath_; }
  HudInterpolatingMotionEffectType type() const { return type_; }
  ns::Value minimumRelativeValue;
  ns::Value maximumRelativeValue;
  std::string className() const override { return "UIInterpolatingMotionEffect"; }

 private:
  std::string keyPath_;
  HudInterpolatingMotionEffectType type_;
};

class HudMotionEffectGroup : public HudMotionEffect {
 public:
  std::vector<std::shared_ptr<HudMotionEffect>> motionEffects;
  std::string className() const override { return "UIMotionEffectGroup"; }
};

// The pair of effects both HUDs put on their panel: "center.x" tilting with `xType` and
// "center.y" with `yType`, each from -10 to +10 points.
std::shared_ptr<HudMotionEffectGroup> hudCenterTiltGroup(HudInterpolatingMotionEffectType xType,
                                                         HudInterpolatingMotionEffectType yType);
