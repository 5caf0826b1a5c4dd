// Keeps the server-issued aid of each application name in the user defaults, with the time it
// was stored, so the aid client asks the server at most once a day.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"

namespace dvid {

class AidStorage : public objc::Object {
 public:
  static constexpr const char* kAidKeyPrefix = "EvQwnbilKezpOJey";
  static constexpr const char* kTimeKeyPrefix = "rKrMJgyAEbVtSQGi";

  static const std::shared_ptr<AidStorage>& instance();

  // Stores the aid and the current time (platform clock), then writes the defaults out.
  static void setAid(const std::string& aid, const std::string& appName);
  // The stored aid, or "" when none.
  static std::string aidValue(const std::string& appName);
  // Seconds since 1970 when the aid was stored, 0 when never.
  static double aidGenTime(const std::string& appName);
  // Stores "" and time 0.
  static void cleanAid(const std::string& appName);

  std::string className() const override { return "AidStorage"; }
};

}  // namespace dvid
