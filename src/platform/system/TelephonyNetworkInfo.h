// The cellular side of the device (the telephony framework): the SIM's provider and the radio
// access technology in use, and the Wi-Fi network joined (the captive-network calls). All from
// the device profile, together with the emulated network state (no radio in flight mode, no
// Wi-Fi information while offline or on cellular).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace sys {

inline constexpr const char* CTRadioAccessTechnologyGPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr const char* CTRadioAccessTechnologyEdge = "CTRadioAccessTechnologyEdge";
inline constexpr const char* CTRadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr const char* CTRadioAccessTechnologyHSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr const char* CTRadioAccessTechnologyHSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr const char* CTRadioAccessTechnologyCDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORev0 = "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORevA = "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORevB = "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr const char* CTRadioAccessTechnologyeHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr const char* CTRadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";

// The subscriber's cellular provider.
class Carrier : public objc::Object {
 public:
  std::optional<std::string> carrierName() const { return name_; }
  std::optional<std::string> mobileCountryCode() const { return mcc_; }
  std::optional<std::string> mobileNetworkCode() const { return mnc_; }
  std::optional<std::string> isoCountryCode() const { return iso_; }
  bool allowsVOIP() const { return allowsVOIP_; }
  std::string className() const override { return "CTCarrier"; }

  Carrier(std::optional<std::string> name, std::optional<std::string> mcc, std::optional<std::string> mnc,
          std::optional<std::string> iso, bool allowsVOIP)
      : name_(std::move(name)), mcc_(std::move(mcc)), mnc_(std::move(mnc)), iso_(std::move(iso)),
        allowsVOIP_(allowsVOIP) {}

 private:
  std::optional<std::string> name_, mcc_, mnc_, iso_;
  bool allowsVOIP_;
};

class TelephonyNetworkInfo : public objc::Object {
 public:
  // nullptr when the device has no SIM.
  std::shared_ptr<Carrier> subscriberCellularProvider() const;
  // One of the CTRadioAccessTechnology texts; nullopt with no radio or while offline.
  std::optional<std::string> currentRadioAccessTechnology() const;
  std::string className() const override { return "CTTelephonyNetworkInfo"; }
};

// Captive-network information keys.
inline constexpr const char* kCNNetworkInfoKeySSIDData = "SSIDDATA";
inline constexpr const char* kCNNetworkInfoKeySSID = "SSID";
inline constexpr const char* kCNNetworkInfoKeyBSSID = "BSSID";

// The interfaces that can carry Wi-Fi information: ["en0"].
ns::Array CNCopySupportedInterfaces();
// {"SSID", "BSSID", "SSIDDATA"} of the joined Wi-Fi network on "en0"; nullopt when not on Wi-Fi.
std::optional<ns::Dictionary> CNCopyCurrentNetworkInfo(const std::string& interfaceName);

}  // namespace sys
