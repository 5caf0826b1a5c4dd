#include "risk/readers/APSecXPhoneInfoHolderMXXTIY.h"

namespace risk {

std::shared_ptr<sys::TelephonyNetworkInfo> APSecXPhoneInfoHolderMXXTIY::sharedInstance() {
  static auto info = std::make_shared<sys::TelephonyNetworkInfo>();
  return info;
}

}  // namespace risk
