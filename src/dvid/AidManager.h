// Decides between the stored aid of an application name and a request to the aid server: a
// non-empty aid stored less than a day ago is answered at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dvid/AidRequester.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"

namespace dvid {

class AidManager : public objc::Object {
 public:
  static const std::shared_ptr<AidManager>& instance();

  // "" without a request when any input is empty; the fresh stored aid; otherwise the server's
  // answer (nullopt and *error when the answer cannot be read).
  std::optional<std::string> value(const std::string& appName, const std::string& token, const std::string& dvid,
                                   ns::ErrorRef* error = nullptr);
  // Nothing for empty inputs or no delegate; event 1001 at once for a fresh stored aid;
  // otherwise an asynchronous request.
  void requestAid(const std::string& appName, const std::string& token, const std::string& dvid,
                  std::shared_ptr<AidProtocolDelegate> delegate);

  // Whether (now - storedTime) / 86400 is less than diffDay (platform clock).
  static bool isUpToDate(double storedTime, long diffDay);

  std::string className() const override { return "AidManager"; }
};

}  // namespace dvid
