// Address members (std::shared_ptr<ns::URL>) encode as @"NSURL", so the mapping tells them from
// other objects and turns texts into addresses for them.
#include "platform/foundation/URL.h"
#include "platform/runtime/Class.h"

OBJC_REGISTER_NAMED(ns::URL, "NSURL", "NSObject") {}
