// The device identifier library's entry: the 24-character identifier text every app of the
// device shares, the keychain access-group prefix, and the server-issued aid. The class is
// registered with the runtime, so other libraries can find "DVDevice" and call "dvid" by name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dvid/AidRequester.h"
#include "platform/core/Object.h"
#include "platform/runtime/Class.h"

namespace dvid {

class DVDevice : public objc::Object {
 public:
  OBJC_CLASS(DVDevice)

  static constexpr const char* kUnavailable = "ffffffffffffffffffffffff";
  static constexpr const char* kFailed = "eeeeeeeeeeeeeeeeeeeeeeee";

  // The identifier text; never empty: kUnavailable when none could be had, kFailed when the
  // lookup raised. The first call of a process checks the shared value and resets the sharing
  // scheme once when it is not 24 characters of standard base64.
  static std::string dvid();
  // The first part (before ".") of the app's keychain access group; nullopt on keychain errors.
  static std::optional<std::string> bundleSeedID();
  // The aid of an application name ("" on any failure).
  static std::string aid(const std::string& appName, const std::string& token);
  static void aidAsync(const std::string& appName, const std::string& token,
                       std::shared_ptr<AidProtocolDelegate> delegate);

  // Forgets every process-wide cache and the first-call check, as a new process starts.
  static void resetProcessState();
};

}  // namespace dvid
