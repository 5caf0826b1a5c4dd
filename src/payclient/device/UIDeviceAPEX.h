// UIDevice(APEX): the device facts the payment provider's gateway expects, written into one line
// (the gateway user agent), and the client's own device identities: a 30-character device code
// in the keychain (cut into "imsi" and "imei"), virtual IMEI and IMSI, the client key and the
// terminal identifier the gateway issues.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Value.h"

class UIDeviceAPEX {
 public:
  static constexpr const char* kSdkVersion = "15.5.7";

  // "Msp/15.5.7 (...)" with its 20 fields; computed afresh on every call.
  static std::string userAgent();
  // A non-empty string without ";", "(" and ")"; "" for anything else.
  static std::string getSafeString(const ns::Value& value);
  static std::string imei();  // the device code's last 15 characters
  static std::string imsi();  // its first 15
  // The stored client key, or a fresh random one (not stored).
  static std::string clientKey();
  static std::string osVersion();
  static std::string kernelName();
  static std::optional<ns::Dictionary> wifiInterface();
  static std::string networkType();
  static std::string networkType(bool onWifi);
  static std::string virtualImei();
  static std::string virtualImsi();
  static std::string udid();
  static std::string getPlatform();
  // The terminal identifier, only while a valid client key (more than 9 characters) is stored;
  // otherwise both are cleared and nothing is returned.
  static std::optional<std::string> tid();
  static void clearTid();
  static void saveTid(const std::string& tid, const std::string& clientKey);
  static std::string currentVersion() { return kSdkVersion; }
  // A field of the user agent that tells whether the device is modified; always "0" here.
  static std::string deviceFlag() { return "0"; }
};
