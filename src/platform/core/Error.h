// ns::Error is how every operation reports failure: a domain, an integer code and a user-info
// dictionary (the localised description, the failing URL, an underlying error).
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ns {

inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* NSURLErrorFailingURLErrorKey = "NSErrorFailingURLKey";
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";
inline constexpr const char* NSDebugDescriptionErrorKey = "NSDebugDescription";

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

class Error;
using ErrorRef = std::shared_ptr<const Error>;

class Error : public objc::Object {
 public:
  Error(std::string domain, long code, Dictionary userInfo = Dictionary());
  static ErrorRef make(std::string domain, long code, Dictionary userInfo = Dictionary());
  // A shortcut for the common form with only a localised description.
  static ErrorRef make(std::string domain, long code, const std::string& localizedDescription);

  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }
  // The user-info description, or "The operation couldn’t be completed. (domain error code.)".
  std::string localizedDescription() const;
  ErrorRef underlyingError() const;

  std::string className() const override { return "NSError"; }
  std::string description() const override;
  bool isEqual(const objc::Object& other) const override;

 private:
  std::string domain_;
  long code_;
  Dictionary userInfo_;
};

}  // namespace ns
