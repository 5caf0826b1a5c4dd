// NSObject(CXRWindow): a stable text key for any object, so the SDK's windows (and the floating
// ball's) can be registered under the object that owns them. The key is worked out once from the
// object's description and kept with the object, so later description changes do not move it.
#pragma once

#include <string>

#include "platform/core/Object.h"

class NSObjectCXRWindow {
 public:
  // The object's cached key; computed (getCurrentMd5Key) and cached when none is cached yet or the
  // cached one is empty.
  static std::string md5Key(const objc::Object& object);
  // MD5 of the UTF-8 bytes of the object's description, as 32 uppercase hex digits.
  static std::string getCurrentMd5Key(const objc::Object& object);
};
