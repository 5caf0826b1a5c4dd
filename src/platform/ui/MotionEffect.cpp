/*
 * Registers the three motion-effect classes with the runtime under their platform names and
 * superclasses; only the interpolating effect exposes properties, its key path and relative
 * bounds.
 */
#include "platform/ui/MotionEffect.h"

namespace ui {

OBJC_REGISTER_NAMED(MotionEffect, "UIMotionEffect", "NSObject") {}
OBJC_REGISTER_NAMED(InterpolatingMotionEffect, "UIInterpolatingMotionEffect", "UIMotionEffect") {
  cls.property("keyPath", &InterpolatingMotionEffect::keyPath);
  cls.property("minimumRelativeValue", &InterpolatingMotionEffect::minimumRelativeValue);
  cls.property("maximumRelativeValue", &InterpolatingMotionEffect::maximumRelativeValue);
}
OBJC_REGISTER_NAMED(MotionEffectGroup, "UIMotionEffectGroup", "UIMotionEffect") {}

}  // namespace ui
