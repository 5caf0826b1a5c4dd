// ca::Transition records a transition of a layer's whole contents (a fade, a push, a reveal) as
// other animations are recorded: kept under its key for its duration on the platform clock.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Animation.h"

namespace ca {

inline constexpr const char* kCATransitionFade = "fade";
inline constexpr const char* kCATransitionMoveIn = "moveIn";
inline constexpr const char* kCATransitionPush = "push";
inline constexpr const char* kCATransitionReveal = "reveal";

class Transition : public Animation {
 public:
  static std::shared_ptr<Transition> animation() { return std::make_shared<Transition>(); }
  std::string type = kCATransitionFade;
  std::string subtype;
  AnimationRef copy() const override { return std::make_shared<Transition>(*this); }
  std::string className() const override { return "CATransition"; }
};

}  // namespace ca
