/*
 * Answers carrier, radio-technology and Wi-Fi queries from the device profile, with the emulated
 * network state hiding the dynamic answers. The radio technology disappears when offline, and
 * Wi-Fi details appear only while online on Wi-Fi through en0.
 */
#include "platform/system/TelephonyNetworkInfo.h"

#include "platform/system/DeviceProfile.h"
#include "platform/system/NetworkState.h"

namespace sys {

std::shared_ptr<Carrier> TelephonyNetworkInfo::subscriberCellularProvider() const {
  auto p = DeviceProfile::current();
  if (!p->carrier) return nullptr;
  // Empty profile codes become nullopt, so a carrier without a country code reports none.
  auto opt = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
  const CarrierInfo& c = *p->carrier;
  return std::make_shared<Carrier>(c.name, opt(c.mobileCountryCode), opt(c.mobileNetworkCode), opt(c.isoCountryCode),
                                   c.allowsVOIP);
}

std::optional<std::string> TelephonyNetworkInfo::currentRadioAccessTechnology() const {
  auto p = DeviceProfile::current();
  // A missing or empty technology, or being offline, gives nullopt.
  if (!p->radioAccessTechnology || p->radioAccessTechnology->empty() || NetworkState::shared().isOffline())
    return std::nullopt;
  return p->radioAccessTechnology;
}

ns::Array CNCopySupportedInterfaces() { return ns::Array{"en0"}.copy(); }

std::optional<ns::Dictionary> CNCopyCurrentNetworkInfo(const std::string& interfaceName) {
  if (interfaceName != "en0") return std::nullopt;
  auto p = DeviceProfile::current();
  auto& net = NetworkState::shared();
  // The SSID appears twice, as raw bytes and as text.
  if (!p->wifi || net.isOffline() || net.radio() != RadioKind::WiFi) return std::nullopt;
  ns::Dictionary d{{kCNNetworkInfoKeySSIDData, ns::Value::data(p->wifi->ssid.data(), p->wifi->ssid.size())},
                   {kCNNetworkInfoKeyBSSID, p->wifi->bssid},
                   {kCNNetworkInfoKeySSID, p->wifi->ssid}};
  return d.copy();
}

}  // namespace sys
