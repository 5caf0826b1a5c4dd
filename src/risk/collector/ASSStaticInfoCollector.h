// The device fingerprint of one token request: short keys (ID*, IE*, IA*, IC*, IL3) with text
// values from the device readers, the app bundle and the caller's arguments. The hash covers
// what stays the same from run to run; the report sends every key.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace risk {

class ASSStaticInfoCollector {
 public:
  // Rebuilds the maps: environment, device, application, then custom values.
  void generateStaticInfo(const ns::Value& arguments);
  void updateUserID(const std::string& userId);
  // A missing value removes IC4.
  void updateIC4(const std::optional<std::string>& value);
  // The values read at this moment: IL3, IE11, IE12, IE13.
  void updateDynamicInfo();
  // 40 lower-case hex digits of SHA-1 over the sorted "key=value&" text of every value.
  std::string getCurrentStaticInfoHash() const;
  ns::Dictionary collectAllStaticData() const;

  void generateDeviceInfo(const ns::Value& arguments);
  void generateEnvironmentInfo();
  void generateApplicationInfo();
  void generateCustomInfo(const ns::Value& arguments);
  std::string generateHashForSensors() const;
  static std::string verifyStringNotNil(const std::optional<std::string>& value);
  std::string currentBSSID() const;

  const ns::Dictionary& environmentInfo() const { return environmentInfo_; }
  const ns::Dictionary& deviceInfo() const { return deviceInfo_; }
  const ns::Dictionary& appInfo() const { return appInfo_; }
  const ns::Dictionary& customInfo() const { return customInfo_; }
  const ns::Dictionary& dynamicInfo() const { return dynamicInfo_; }

 private:
  ns::Dictionary environmentInfo_;
  ns::Dictionary deviceInfo_;
  ns::Dictionary appInfo_;
  ns::Dictionary customInfo_;
  ns::Dictionary dynamicInfo_;
};

}  // namespace risk
