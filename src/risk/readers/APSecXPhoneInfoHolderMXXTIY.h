// The process's one telephony network-info object.
#pragma once

#include <memory>

#include "platform/system/TelephonyNetworkInfo.h"

namespace risk {

class APSecXPhoneInfoHolderMXXTIY {
 public:
  static std::shared_ptr<sys::TelephonyNetworkInfo> sharedInstance();
};

}  // namespace risk
