// Where the gateway user agent gets the device risk-control id ("vkeyid"): the risk-control SDK,
// found by its class name "ASSSecureSdk" at run time, as the payment client does not link it.
// The slot asks that class for
//   +initToken:parameters:callback:  (environment mode 0, {"tid", "userid"}, nil)
//   +getTokenResult                  an object or dictionary whose "vkeyid" is read
// and gives "" when the class is not in the application or answers nothing. Tests exchange the
// slot for a double.
#pragma once

#include <string>

#include "platform/runtime/SwappableFunction.h"

class RiskToken {
 public:
  // (tid) -> vkeyid
  using Vkeyid = std::string(const std::string& tid);
  static objc::SwappableFunction<Vkeyid>& vkeyid();
};
