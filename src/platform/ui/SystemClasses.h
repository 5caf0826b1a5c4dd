// Classes of the phone's frameworks that arrived with a later system. Code written for several
// systems asks for such a class by name and takes an older road when it is missing; here the
// emulated device's system version decides whether the class is there.
#pragma once

#include <string_view>

#include "platform/runtime/Class.h"

namespace ui {

// The registered class of that name, or nullptr when there is none or the device's system
// predates it (the alert controller and its actions came with 8.0).
objc::ClassRef classNamed(std::string_view name);

}  // namespace ui
