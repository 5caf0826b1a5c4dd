#include "risk/readers/APSecXPhoneInfoHolderMXXTIY.h"

namespace risk {

std::shared_ptr<sys::TelephonyNetworkInfo> APSecXPhoneInfoHolderMXXTIY::sharedInstance() {
  // Never destroyed: the risk workers read it until the process's last moment.
  static const auto* info = new std::shared_ptr<sys::TelephonyNetworkInfo>(std::make_shared<sys::TelephonyNetworkInfo>());
  return *info;
}

}  // namespace risk
