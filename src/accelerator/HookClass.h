// The accelerator's load-time hook: before the application's main code runs, every imported
// gettimeofday in the process is rebound to the scaled clock.
#pragma once

#include <string>

#include "platform/core/Object.h"

namespace accelerator {

class HookClass : public objc::Object {
 public:
  // Runs once among the load hooks (objc::LoadOrderAcceleratorClock).
  static void load();
  std::string className() const override { return "HookClass"; }
};

}  // namespace accelerator
