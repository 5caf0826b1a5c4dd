// The emulated phone: what the system's code asks the device about (model, OS, screen, identifiers,
// carrier, radio, Wi-Fi, languages, time zone, extra trust anchors). A pinned default keeps runs
// deterministic; the host or a test installs another one, from JSON or built in code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace sys {

enum class Idiom { Phone, Pad, TV };

// The subscriber's cellular provider (a SIM). A provider may have no name.
struct CarrierInfo {
  std::optional<std::string> name;
  std::string mobileCountryCode;
  std::string mobileNetworkCode;
  std::string isoCountryCode;
  bool allowsVOIP = true;
  bool operator==(const CarrierInfo&) const = default;
};

// The Wi-Fi network the device is joined to.
struct WiFiInfo {
  std::string ssid;
  std::string bssid;
  bool operator==(const WiFiInfo&) const = default;
};

struct DeviceProfile {
  // UIDevice-level facts.
  std::string model = "iPhone";             // UIDevice model
  std::string deviceName = "iPhone";        // UIDevice name
  std::string systemName = "iOS";
  std::string systemVersion = "12.4";
  Idiom idiom = Idiom::Phone;
  std::string identifierForVendor = "5F3C9A1E-8B2D-4C6F-9E7A-1D0B3C5E7F92";
  std::string advertisingIdentifier = "A1B2C3D4-E5F6-4789-8ABC-DEF012345678";
  bool advertisingTrackingEnabled = true;

  // System-control facts.
  std::string machine = "iPhone10,3";  // hw.machine
  std::string hardwareModel = "D22AP";  // hw.model
  std::string osBuild = "16G77";        // kern.osversion
  std::string kernelRelease = "18.7.0";  // kern.osrelease
  std::string kernelVersion =
      "Darwin Kernel Version 18.7.0: Mon Jul 22 19:26:48 PDT 2019; root:xnu-4903.272.1~1/RELEASE_ARM64_T8015";
  std::string hostName = "iPhone";  // kern.hostname
  // Unset: the real machine's values.
  std::optional<int> cpuCount;
  std::optional<std::uint64_t> memorySize;
  // Unset: the value cannot be read (as on the phone's processors).
  std::optional<std::int64_t> cpuFrequency;
  // When the device started, seconds since 1970 (kern.boottime, the uptime); unset: the real
  // machine's.
  std::optional<std::int64_t> bootTime;

  // Screen in points.
  double screenWidth = 375;
  double screenHeight = 812;
  double screenScale = 3;
  // The largest screen that can be drawn, in pixels (points times scale, rounded up): a picture
  // of the whole screen must stay an allocation the host can make.
  static constexpr double kMaxScreenPixelsPerSide = 8192;
  static constexpr double kMaxScreenPixels = 16777216;  // 4096 x 4096, 64 MB of picture
  // Whether the screen fits those limits.
  bool screenIsDrawable() const;

  // Network identity. nullopt carrier: no SIM; nullopt radio: no radio technology reported;
  // nullopt Wi-Fi: not joined to a Wi-Fi network.
  std::optional<CarrierInfo> carrier =
      CarrierInfo{std::string("\xE4\xB8\xAD\xE5\x9B\xBD\xE7\xA7\xBB\xE5\x8A\xA8"), "460", "00", "cn", true};
  std::optional<std::string> radioAccessTechnology = std::string("CTRadioAccessTechnologyLTE");
  std::optional<WiFiInfo> wifi = WiFiInfo{"GameHost-WiFi", "a4:5e:60:c2:1b:9f"};
  // The Linux interface standing for "en0"; empty: the first non-loopback interface that is up,
  // else "lo".
  std::string primaryInterface;
  // Overrides of the stand-in interface's addresses ("aa:bb:cc:dd:ee:ff", "192.168.1.20").
  std::optional<std::string> macAddress;
  std::optional<std::string> ipv4Address;

  // Locale.
  std::vector<std::string> preferredLanguages = {"zh-Hans-CN", "en"};
  std::string timeZone = "Asia/Shanghai";
  std::string localeIdentifier = "zh_CN";

  // Extra trust anchors: PEM text, or paths of PEM files.
  std::vector<std::string> trustAnchors;

  // Battery (level 0...1; state 0 unknown, 1 unplugged, 2 charging, 3 full) and motion sensors.
  float batteryLevel = 0.8f;
  int batteryState = 1;
  bool hasAccelerometer = true;
  bool hasGyro = true;
  bool hasMagnetometer = true;

  bool operator==(const DeviceProfile&) const = default;

  // The pinned default.
  static DeviceProfile pinned();

  // The installed profile (the pinned one until setCurrent). Safe from any thread.
  static std::shared_ptr<const DeviceProfile> current();
  // Installs a profile for the process, publishes its languages and locale as the user
  // defaults' global "AppleLanguages" and "AppleLocale", and tells observers.
  static void setCurrent(const DeviceProfile& profile);
  static int addObserver(std::function<void()> observer);
  static void removeObserver(int token);

  // A profile's JSON may make at most this many values (keys included); more is refused unparsed.
  static constexpr std::size_t kMaxJSONValues = std::size_t{1} << 16;

  // Reads a JSON object whose members override the pinned values (member names as the fields
  // here; "screen": {"width", "height", "scale"}; "idiom": "phone" | "pad" | "tv"; "carrier",
  // "radioAccessTechnology" and "wifi" may be null; "battery": {"level", "state"};
  // "sensors": {"accelerometer", "gyro", "magnetometer"}). Unknown members, wrong types and a
  // screen that is not drawable are errors. Relative trust-anchor paths are taken from `baseDirectory`.
  static std::optional<DeviceProfile> fromJSON(const ns::Bytes& json, ns::ErrorRef* error = nullptr,
                                               const std::string& baseDirectory = "");
  static std::optional<DeviceProfile> fromFile(const std::string& path, ns::ErrorRef* error = nullptr);
  // The JSON object form (every member), which fromJSON reads back to an equal profile.
  ns::Dictionary toDictionary() const;

  // The trust anchors as PEM texts (files read; unreadable files are skipped with a log line).
  std::vector<std::string> trustAnchorPEMs() const;
};

// The error domain of profile loading.
inline constexpr const char* DeviceProfileErrorDomain = "GameHostDeviceProfileErrorDomain";

}  // namespace sys
