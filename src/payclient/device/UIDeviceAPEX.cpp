/*
 * Gathers device facts and stored identities and joins them into the gateway user agent line. The
 * device code (under "udid"), the virtual "vimei" and "vimsi" and the gateway-issued "tid" live in
 * the shared keychain bindings, while the client key lives in user defaults. tid() clears both
 * when the client key is missing or too short. userAgent calls the other readers in turn, so a
 * first call may create and store fresh identities. Text from the system passes through
 * getSafeString so it cannot break the user agent's ";"-separated, parenthesised fields.
 */
#include "payclient/device/UIDeviceAPEX.h"

#include "payclient/keychain/APKKeychainBindings.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/device/RiskToken.h"
#include "platform/core/Format.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Device.h"
#include "platform/system/DeviceProfile.h"
#include "platform/system/Sysctl.h"
#include "platform/system/TelephonyNetworkInfo.h"
#include "platform/ui/Screen.h"

namespace {

std::optional<std::string> keychain(const std::string& key) {
  return APKKeychainBindings::sharedKeychainBindings()->objectForKey(key);
}

std::string storedRandom(const std::string& key, std::size_t length) {
  // A stored non-empty value is reused; otherwise a fresh one of length characters is made and
  // stored, so later calls return the same value.
  if (auto value = keychain(key); value && !value->empty()) return *value;
  std::string fresh = NSStringAPEX::randomNumWithCount(length);
  APKKeychainBindings::sharedKeychainBindings()->setObject(fresh, key);
  return fresh;
}

// The system version as a number; kernelName and networkType compare it with 6 and 7.
double systemVersionNumber() { return ns::doubleValue(sys::Device::currentDevice()->systemVersion()); }

}  // namespace

std::string UIDeviceAPEX::getSafeString(const ns::Value& value) {
  const std::string* text = value.string();
  if (!text || text->empty()) return "";
  std::string safe;
  // Drops every ";", "(" and ")" so a value cannot end a field or the bracketed list early;
  // "a;b(c)" gives "abc".
  for (char c : *text)
    if (c != ';' && c != '(' && c != ')') safe += c;
  return safe;
}

std::string UIDeviceAPEX::udid() {
  auto stored = keychain("udid");
  // A stored code is kept only with at least 30 characters and no "-"; anything else is replaced
  // by a fresh 30-character code, so imei and imsi can always cut 15 characters.
  if (stored && stored->size() >= 30 && stored->find('-') == std::string::npos) return *stored;
  std::string fresh = NSStringAPEX::randomNumWithCount(30);
  APKKeychainBindings::sharedKeychainBindings()->setObject(fresh, "udid");
  return fresh;
}

std::string UIDeviceAPEX::imei() {
  std::string code = udid();
  // With a 30-character code this takes characters 15 to 29.
  return code.substr(code.size() - 15);
}

std::string UIDeviceAPEX::imsi() { return udid().substr(0, 15); }

std::string UIDeviceAPEX::clientKey() {
  // The random key is not stored, so calls without a stored key may each give a different one.
  if (auto key = ns::UserDefaults::standardUserDefaults()->stringForKey("clientKey")) return *key;
  return NSStringAPEX::randomNumWithCount(10);
}

std::string UIDeviceAPEX::osVersion() {
  auto device = sys::Device::currentDevice();
  const char* label = device->userInterfaceIdiom() == sys::Idiom::Pad ? "iPad" : "iOS";
  return std::string(label) + " " + device->systemVersion();
}

std::string UIDeviceAPEX::kernelName() {
  double version = systemVersionNumber();
  // Below 6 gives "Darwin 11.0.0", from 6 up to 7 "Darwin 13.0.0", 7 and later "Darwin 14.0.0".
  if (version < 6) return "Darwin 11.0.0";
  if (version < 7) return "Darwin 13.0.0";
  return "Darwin 14.0.0";
}

std::optional<ns::Dictionary> UIDeviceAPEX::wifiInterface() {
  // The first supported interface with non-empty network info wins; non-string names are skipped,
  // and nullopt means no Wi-Fi info.
  for (const ns::Value& name : sys::CNCopySupportedInterfaces()) {
    if (!name.isString()) continue;
    auto info = sys::CNCopyCurrentNetworkInfo(name.str());
    if (info && !info->empty()) return info;
  }
  return std::nullopt;
}

std::string UIDeviceAPEX::networkType() {
  auto wifi = wifiInterface();
  const std::string* ssid = wifi ? (*wifi)[sys::kCNNetworkInfoKeySSID].string() : nullptr;
  return networkType(ssid && !ssid->empty());
}

std::string UIDeviceAPEX::networkType(bool onWifi) {
  if (onWifi) return "wifi";
  // Below version 7 any cellular connection is reported as "3g" without asking the telephony info.
  if (systemVersionNumber() < 7) return "3g";
  // Created on first use and never freed, so one telephony info object serves every later call.
  static const auto* info = new std::shared_ptr<sys::TelephonyNetworkInfo>(std::make_shared<sys::TelephonyNetworkInfo>());
  auto technology = (*info)->currentRadioAccessTechnology();
  static const std::pair<const char*, const char*> kNames[] = {
      {"CTRadioAccessTechnologyGPRS", "gprs"},       {"CTRadioAccessTechnologyEdge", "edge"},
      {"CTRadioAccessTechnologyWCDMA", "wcdma"},     {"CTRadioAccessTechnologyHSDPA", "hsdpa"},
      {"CTRadioAccessTechnologyHSUPA", "hsupa"},     {"CTRadioAccessTechnologyCDMA1x", "cdma1x"},
      {"CTRadioAccessTechnologyCDMAEVDORev0", "cdmaev0"}, {"CTRadioAccessTechnologyCDMAEVDORevA", "cdmaeva"},
      {"CTRadioAccessTechnologyCDMAEVDORevB", "cdmaevb"}, {"CTRadioAccessTechnologyeHRPD", "hrpd"},
      {"CTRadioAccessTechnologyLTE", "lte"}};
  // No technology gives "unknown"; a listed constant maps to its short name, an unlisted one is
  // returned as it stands.
  if (!technology || technology->empty()) return "unknown";
  for (const auto& [name, text] : kNames)
    if (*technology == name) return text;
  return *technology;
}

std::string UIDeviceAPEX::virtualImei() { return storedRandom("vimei", 15); }

std::string UIDeviceAPEX::virtualImsi() { return storedRandom("vimsi", 15); }

std::string UIDeviceAPEX::getPlatform() {
  std::size_t size = 0;
  // The first call only asks for the buffer size; a failure or zero size gives "".
  if (sys::sysctlbyname("hw.machine", nullptr, &size, nullptr, 0) != 0 || size == 0) return "";
  std::string buffer(size, '\0');
  if (sys::sysctlbyname("hw.machine", buffer.data(), &size, nullptr, 0) != 0) return "";
  // The second call may report a smaller size; the text is cut to it and then at the first NUL so
  // the terminator stays out of the result.
  buffer.resize(std::min(size, buffer.size()));
  if (auto nul = buffer.find('\0'); nul != std::string::npos) buffer.resize(nul);
  return getSafeString(buffer);
}

std::optional<std::string> UIDeviceAPEX::tid() {
  ns::Value key = ns::UserDefaults::standardUserDefaults()->objectForKey("clientKey");
  const std::string* text = key.string();
  // A client key that is missing, not text or at most 9 characters clears tid and key, so the read
  // below finds no tid.
  if (!text || text->size() <= 9) clearTid();
  return keychain("tid");
}

void UIDeviceAPEX::clearTid() {
  APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("tid");
  auto defaults = ns::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey("clientKey");
  defaults->synchronize();
}

void UIDeviceAPEX::saveTid(const std::string& tid, const std::string& clientKey) {
  // Empty values leave the stored ones untouched, so a reply with only a tid keeps the old client
  // key.
  if (!tid.empty()) APKKeychainBindings::sharedKeychainBindings()->setObject(tid, "tid");
  if (!clientKey.empty()) {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObjectIfStorable(clientKey, "clientKey");
    defaults->synchronize();
  }
}

std::string UIDeviceAPEX::userAgent() {
  std::string locale = sys::DeviceProfile::current()->localeIdentifier;
  cg::Rect bounds = ui::Screen::mainScreen()->bounds();
  // Screen size in points, rounded; 375 by 667 gives "375*667".
  std::string screen = ns::format("%.0f*%.0f", bounds.size.width, bounds.size.height);
  std::string code = udid();
  auto paymentType = ns::UserDefaults::standardUserDefaults()->stringForKey("ap_paymenttype");
  std::string label = paymentType && !paymentType->empty() ? "sdk-ios-lite_" + *paymentType : "sdk-ios-lite";
  std::string key = clientKey();
  std::string os = osVersion();
  auto wifi = wifiInterface();
  std::string ssid = wifi ? getSafeString((*wifi)[sys::kCNNetworkInfoKeySSID]) : "";
  std::string bssid = wifi ? getSafeString((*wifi)[sys::kCNNetworkInfoKeyBSSID]) : "";
  std::string network = networkType();
  std::string kernel = kernelName();
  std::string vimsi = virtualImsi();
  std::string vimei = virtualImei();
  std::string machine = getPlatform();
  std::string flag = deviceFlag();
  std::string vkeyid = getSafeString(RiskToken::vkeyid()(tid().value_or("")));
  // Placeholders in order: version, os, kernel, locale, "http", screen, "16.0", network, the
  // code's first and last 15 characters, client key, machine, flag, a zero MAC, label, vimsi,
  // vimei, SSID, BSSID, vkeyid.
  return ns::format("Msp/%@ (%@;%@;%@;%@;%@;%@;%@;-1;-1;1;%@;%@;%@;APPLE;%@;%@;%@;-1;-1;%@;%@;%@;%@;%@;%@)",
                    kSdkVersion, os, kernel, locale, "http", screen, "16.0", network, code.substr(0, 15),
                    code.substr(code.size() - 15), key, machine, flag, "00:00:00:00:00:00", label, vimsi, vimei, ssid,
                    bssid, vkeyid);
}
