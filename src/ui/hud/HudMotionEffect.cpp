/*
 * Builds the panel's tilt as a group of two interpolating effects, one per centre coordinate, each
 * from -10 to +10 points; the caller chooses which tilt axis drives x and which drives y.
 */
#include "ui/hud/HudMotionEffect.h"

std::shared_ptr<HudMotionEffectGroup> hudCenterTiltGroup(HudInterpolatingMotionEffectType xType,
                                                         HudInterpolatingMotionEffectType yType) {
  auto x = std::make_shared<HudInterpolatingMotionEffect>("center.x", xType);
  x->minimumRelativeValue = ns::Value(-10);
  x->maximumRelativeValue = ns::Value(10);
  auto y = std::make_shared<HudInterpolatingMotionEffect>("center.y", yType);
  y->minimumRelativeValue = ns::Value(-10);
  y->maximumRelativeValue = ns::Value(10);
  auto group = std::make_shared<HudMotionEffectGroup>();
  group->motionEffects = {x, y};
  return group;
}
