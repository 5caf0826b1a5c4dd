#include "accelerator/HookClass.h"

#include <sys/time.h>

#include "accelerator/ScaledClock.h"
#include "accelerator/SymbolRebinding.h"
#include "platform/core/Log.h"
#include "platform/runtime/Class.h"

namespace accelerator {

void HookClass::load() {
  // Read the clock once through the program's own import before it is rewritten.
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);

  bool unity = objc::getClass("UnityAppController") != nullptr;
  bool cocos = objc::getClass("EAGLView") != nullptr || objc::getClass("CCEAGLView") != nullptr;

  SymbolRebinding rebinding;
  rebinding.name = "gettimeofday";
  rebinding.replacement = reinterpret_cast<void*>(&new_gettimeofday);
  rebinding.replaced = &originalGettimeofday;
  installRebindings(&rebinding, 1);

  // The engine probe decides nothing; it only tells the log what kind of game this is.
  if (cocos) ns::log("***** cocods2D Game *****");
  else if (unity) ns::log("***** U3D Game *****");
  else ns::log("***** Not cocods2D/U3D Game *****");
}

}  // namespace accelerator
