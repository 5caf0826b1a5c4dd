/*
 * Builds ns::Error values and the texts they show. The constructor stores the domain, the code and
 * userInfo.copy(), and both make overloads wrap that in a shared pointer. description() builds on
 * localizedDescription(), while isEqual compares domain, code and user info directly and ignores
 * the texts.
 */
#include "platform/core/Error.h"

#include "platform/core/Format.h"

namespace ns {

Error::Error(std::string domain, long code, Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(userInfo.copy()) {}

ErrorRef Error::make(std::string domain, long code, Dictionary userInfo) {
  return std::make_shared<Error>(std::move(domain), code, std::move(userInfo));
}

ErrorRef Error::make(std::string domain, long code, const std::string& localizedDescription) {
  return make(std::move(domain), code, Dictionary{{NSLocalizedDescriptionKey, localizedDescription}});
}

std::string Error::localizedDescription() const {
  // The order of choice: an explicit localised description always wins, then the fixed data-format
  // text for code 3840 in the Cocoa domain, and otherwise the generic text, e.g. domain
  // NSPOSIXErrorDomain with code 2 ends in "(NSPOSIXErrorDomain error 2.)".
  if (auto s = userInfo_[NSLocalizedDescriptionKey].string()) return *s;
  if (domain_ == NSCocoaErrorDomain && code_ == 3840)
    return "The data couldn\xE2\x80\x99t be read because it isn\xE2\x80\x99t in the correct format.";
  return format("The operation couldn\xE2\x80\x99t be completed. (%@ error %ld.)", domain_, code_);
}

ErrorRef Error::underlyingError() const {
  // Null unless the entry holds an object that is an Error; the dynamic cast rejects any other
  // kind of object.
  return std::dynamic_pointer_cast<const Error>(userInfo_[NSUnderlyingErrorKey].object());
}

std::string Error::description() const {
  std::string s = format("Error Domain=%@ Code=%ld", domain_, code_);
  // With empty user info only "Error Domain=D Code=N" is shown; otherwise the quoted localised
  // description and the user info's own description follow.
  if (userInfo_.count()) s += " \"" + localizedDescription() + "\" UserInfo=" + Value(userInfo_).description();
  return s;
}

bool Error::isEqual(const objc::Object& other) const {
  auto o = dynamic_cast<const Error*>(&other);
  return o && o->domain_ == domain_ && o->code_ == code_ && o->userInfo_.isEqual(userInfo_);
}

}  // namespace ns
