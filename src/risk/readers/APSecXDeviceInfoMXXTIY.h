// The risk-control SDK's device readers: each asks its platform twin and, when the platform
// raises, answers a fixed default instead ("" for texts, 0 for numbers, nothing for the network
// info and the biometric state). A reader that yields nothing passes that on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace risk {

class APSecXDeviceInfoMXXTIY {
 public:
  // 0 not reachable ... 5 2G; see APSecXReachabilityMXXTIY.
  static int networkStatusForHost(const std::string& host);
  static std::optional<std::string> osVersion();
  static std::optional<std::string> osName();
  static std::optional<std::string> bundleId();
  static std::optional<std::string> screenResolution();
  static bool isSimulator();
  static std::optional<std::string> carrierName();
  static std::optional<std::string> deviceName();
  static std::optional<std::string> vendorId();
  static std::optional<std::string> advertisingIdValue();
  static std::optional<std::string> machineModel();
  static long cpuFrequency();
  static long cpuCount();
  static ns::Value diskTotalSize();
  static ns::Value diskFreeSize();
  static float batteryLevel();
  static long batteryState();
  static std::optional<std::string> wifiBSSID();
  static std::optional<std::string> kernelHostName();
  static std::optional<std::string> platformModel();
  static std::optional<std::string> screenWidth();
  static std::optional<std::string> screenHeight();
  static std::uint64_t physicalMemorySize();
  static std::optional<std::string> appBundleId();
  static std::optional<std::string> appBuildVersion();
  static std::optional<ns::Dictionary> currentNetworkInfo();
  static std::optional<ns::Bytes> biometricDomainState();
  static std::optional<std::string> preferredLanguage();
  static std::optional<std::string> timeZoneName();
  static std::optional<std::string> carrierNetworkCode();
  static std::optional<std::string> carrierCountryCode();
  static std::optional<std::string> bootTime();
  static std::optional<std::string> uptimeSeconds();
  static std::optional<std::string> sensorList();
};

}  // namespace risk
