// The device readers that talk to the platform; APSecXDeviceInfoMXXTIY guards each of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace risk {

// Declares the static readers for device, app, network and hardware facts, with no instance state,
// so callers use the class only through its static functions. Text-valued readers return
// std::optional, so a missing value is nullopt rather than an empty string, and screen width and
// height come back as text rather than numbers. The CPU, battery and physical-memory readers
// return plain numbers with no absence marker. Disk sizes come back as ns::Value, network info as
// an ns::Dictionary and the biometric domain state as ns::Bytes. sysctlString and
// sysctlHardwareInt take a sysctl name or a hardware code.
class internal_DeviceInfoMXXTIY {
 public:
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

  static std::string sysctlString(const char* name);
  static long sysctlHardwareInt(unsigned code);
  // Whether advertising tracking is limited: "1" when it is, else "0" (the identifier itself is
  // never read).
  static std::optional<std::string> internal_getAdvIdDisabled();
};

}  // namespace risk
