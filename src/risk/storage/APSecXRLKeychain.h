// Password-style access to generic-password items by service and account (the risk-control
// SDK's keychain front), over APSecXRLKeychainQuery.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace risk {

class APSecXRLKeychain {
 public:
  static std::optional<std::string> passwordForService(const std::string& service, const std::string& account,
                                                       ns::ErrorRef* error = nullptr);
  static bool setPassword(const std::string& password, const std::string& service, const std::string& account,
                          ns::ErrorRef* error = nullptr);
  static bool deletePasswordForService(const std::string& service, const std::string& account,
                                       ns::ErrorRef* error = nullptr);
  // The attribute dictionaries of every item of the service.
  static std::optional<ns::Array> accountsForService(const std::string& service, ns::ErrorRef* error = nullptr);
  // Kept for callers; items are always saved readable after the first unlock, this device only.
  static std::string accessibilityType();
  static void setAccessibilityType(const std::string& type);
};

}  // namespace risk
