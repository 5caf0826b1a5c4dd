// One generic-password keychain item as the risk-control SDK addresses it: service, account,
// label, access group and the secret bytes, with save, delete and fetch, and the SDK's own error
// domain for keychain status codes.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace risk {

inline constexpr const char* kAPSecXRLKeychainErrorDomain = "com.apay.apsecx.rlkeychain";
inline constexpr long kAPSecXRLKeychainErrorBadArguments = -1001;

class APSecXRLKeychainQuery {
 public:
  std::string account;
  std::string service;
  std::string label;
  std::optional<ns::Bytes> passwordData;
  std::string accessGroup;

  // The secret as UTF-8 text; nullopt when there is none or it is not UTF-8.
  std::optional<std::string> password() const;
  void setPassword(const std::string& password);

  // Replaces any item of the same service and account. Needs service, account and data.
  bool save(ns::ErrorRef* error = nullptr);
  bool deleteItem(ns::ErrorRef* error = nullptr);
  // Reads the item's secret into passwordData.
  bool fetch(ns::ErrorRef* error = nullptr);
  // The attribute dictionaries of every matching item.
  std::optional<ns::Array> fetchAll(ns::ErrorRef* error = nullptr);
  ns::Dictionary query() const;

  // An error of the SDK's keychain domain named after the status; null for 0.
  static ns::ErrorRef errorWithCode(long code);
};

}  // namespace risk
