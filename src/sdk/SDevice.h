// Device and network values for the game-service public request parameters: advertising and
// vendor identifiers, the "en0" link and IPv4 addresses, the network type, the hardware model
// code, the carrier and the kind of device. Every answer is a text; none keeps state.
#pragma once

#include <optional>
#include <string>

class SDevice {
 public:
  // Upper-case UUID text.
  static std::string getIDFA();
  // UUID text; empty when the device has none.
  static std::string getIDFV();
  // "%02X:%02X:%02X:%02X:%02X:%02X" of "en0"; empty (with log lines) when it cannot be read.
  static std::string getMacAddress();
  // The last IPv4 address of "en0"; empty when it has none.
  static std::string getIPAddress();
  // "wifi", "2g", "3g", "4g" or "WWAN" from the default route's reachability flags and the radio
  // technology; empty when the flags cannot be read.
  static std::string getNetWorkType();
  // "hw.machine".
  static std::string getDeviceCode();
  // The SIM's provider name; absent without a SIM (or a provider without a name).
  static std::optional<std::string> getCarrierName();
  // "iPhone", "iPad", "TV".
  static std::string getDevice();

  // The network type for a set of reachability flags and OS version (step by step, as the
  // platform reports them).
  static std::string networkTypeForFlags(unsigned flags, const std::string& systemVersion,
                                         const std::optional<std::string>& radioAccessTechnology);
};
