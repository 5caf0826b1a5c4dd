/*
 * Runs the actual platform queries behind the device readers. These cover device and bundle
 * properties, the screen, the carrier, sysctl values, file-system sizes, battery, Wi-Fi,
 * biometrics, locale, boot time and sensors. Nothing here catches exceptions;
 * APSecXDeviceInfoMXXTIY wraps every call. sysctlString and sysctlHardwareInt turn a failed kernel
 * query into "" or 0. The carrier functions all read the one shared telephony object from
 * APSecXPhoneInfoHolderMXXTIY.
 */
#include "risk/readers/internal_DeviceInfoMXXTIY.h"

#include <sys/time.h>

#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Class.h"
#include "platform/system/Device.h"
#include "platform/system/DeviceProfile.h"
#include "platform/system/ProcessInfo.h"
#include "platform/system/Sysctl.h"
#include "platform/system/TelephonyNetworkInfo.h"
#include "platform/ui/Screen.h"
#include "risk/readers/APSecXPhoneInfoHolderMXXTIY.h"

namespace risk {

std::optional<std::string> internal_DeviceInfoMXXTIY::osVersion() { return sys::Device::currentDevice()->systemVersion(); }
std::optional<std::string> internal_DeviceInfoMXXTIY::osName() { return sys::Device::currentDevice()->systemName(); }
std::optional<std::string> internal_DeviceInfoMXXTIY::deviceName() { return sys::Device::currentDevice()->name(); }

std::optional<std::string> internal_DeviceInfoMXXTIY::bundleId() {
  auto bundle = ns::Bundle::mainBundle();
  // An empty identifier is reported as nullopt, not "", so it looks the same as having no bundle.
  if (!bundle || bundle->bundleIdentifier().empty()) return std::nullopt;
  return bundle->bundleIdentifier();
}
std::optional<std::string> internal_DeviceInfoMXXTIY::appBundleId() { return bundleId(); }

std::optional<std::string> internal_DeviceInfoMXXTIY::appBuildVersion() {
  auto bundle = ns::Bundle::mainBundle();
  if (!bundle) return std::nullopt;
  ns::Value version = bundle->objectForInfoDictionaryKey("CFBundleVersion");
  // A CFBundleVersion that is not text counts as missing.
  if (!version.string()) return std::nullopt;
  return *version.string();
}

std::optional<std::string> internal_DeviceInfoMXXTIY::screenResolution() {
  cg::Rect b = ui::Screen::mainScreen()->bounds();
  // %.0f rounds each size to a whole number, so bounds of 375 by 667 give "375*667".
  return ns::format("%.0f*%.0f", b.size.width, b.size.height);
}
std::optional<std::string> internal_DeviceInfoMXXTIY::screenWidth() {
  return ns::format("%.0f", ui::Screen::mainScreen()->bounds().size.width);
}
std::optional<std::string> internal_DeviceInfoMXXTIY::screenHeight() {
  return ns::format("%.0f", ui::Screen::mainScreen()->bounds().size.height);
}

bool internal_DeviceInfoMXXTIY::isSimulator() {
  auto model = machineModel();
  if (!model) return false;
  // A model of "x86_64", or any model ending in "86" such as "i386", counts as emulated; "arm64"
  // does not. The size check keeps compare in range for short texts, including the "" that
  // sysctlString returns on failure.
  return *model == "x86_64" || (model->size() >= 2 && model->compare(model->size() - 2, 2, "86") == 0);
}

std::optional<std::string> internal_DeviceInfoMXXTIY::carrierName() {
  auto provider = APSecXPhoneInfoHolderMXXTIY::sharedInstance()->subscriberCellularProvider();
  // With no cellular provider the result is the text "WiFi" rather than nothing. A provider
  // without a name passes its nullopt on.
  if (!provider) return std::string("WiFi");
  return provider->carrierName();
}
std::optional<std::string> internal_DeviceInfoMXXTIY::carrierNetworkCode() {
  auto provider = APSecXPhoneInfoHolderMXXTIY::sharedInstance()->subscriberCellularProvider();
  return provider ? provider->mobileNetworkCode() : std::nullopt;
}
std::optional<std::string> internal_DeviceInfoMXXTIY::carrierCountryCode() {
  auto provider = APSecXPhoneInfoHolderMXXTIY::sharedInstance()->subscriberCellularProvider();
  return provider ? provider->mobileCountryCode() : std::nullopt;
}

std::optional<std::string> internal_DeviceInfoMXXTIY::vendorId() {
  return sys::Device::currentDevice()->identifierForVendor();
}

std::optional<std::string> internal_DeviceInfoMXXTIY::internal_getAdvIdDisabled() {
  // The flag is inverted: "1" when advertising tracking is disabled, "0" when it is enabled.
  return std::string(sys::AdvertisingIdentifier::isAdvertisingTrackingEnabled() ? "0" : "1");
}
std::optional<std::string> internal_DeviceInfoMXXTIY::advertisingIdValue() { return internal_getAdvIdDisabled(); }

std::string internal_DeviceInfoMXXTIY::sysctlString(const char* name) {
  std::size_t size = 0;
  // The first call only asks for the size, which includes the terminating zero. A failure, or a
  // size of zero, gives "".
  if (sys::sysctlbyname(name, nullptr, &size, nullptr, 0) != 0 || size == 0) return "";
  std::string buffer(size, '\0');
  if (sys::sysctlbyname(name, buffer.data(), &size, nullptr, 0) != 0) return "";
  // Rebuilding the string from c_str drops the zero bytes that the sized buffer still holds at its
  // end.
  return std::string(buffer.c_str());
}

long internal_DeviceInfoMXXTIY::sysctlHardwareInt(unsigned code) {
  int name[2] = {sys::CTL_HW, static_cast<int>(code)};
  std::int32_t value = 0;
  std::size_t length = sizeof value;
  // Reads one 32-bit value. A failed call gives 0.
  if (sys::sysctl(name, 2, &value, &length, nullptr, 0) != 0) return 0;
  return value;
}

std::optional<std::string> internal_DeviceInfoMXXTIY::machineModel() { return sysctlString("hw.machine"); }
std::optional<std::string> internal_DeviceInfoMXXTIY::platformModel() { return sysctlString("hw.machine"); }
std::optional<std::string> internal_DeviceInfoMXXTIY::kernelHostName() { return sysctlString("kern.hostname"); }
long internal_DeviceInfoMXXTIY::cpuFrequency() { return sysctlHardwareInt(sys::HW_CPU_FREQ); }
long internal_DeviceInfoMXXTIY::cpuCount() { return sysctlHardwareInt(sys::HW_NCPU); }
std::uint64_t internal_DeviceInfoMXXTIY::physicalMemorySize() { return sys::ProcessInfo::physicalMemory(); }

namespace {
ns::Value fileSystemAttribute(const char* key) {
  // Sandboxed apps measure the file system of their container; other apps measure the root.
  std::string home = ns::Sandbox::isConfigured() ? ns::Sandbox::containerDirectory() : std::string("/");
  auto attributes = ns::FileManager::defaultManager()->attributesOfFileSystemForPath(home);
  // Missing attributes give an empty ns::Value.
  if (!attributes) return ns::Value();
  return (*attributes)[key];
}
}  // namespace

ns::Value internal_DeviceInfoMXXTIY::diskTotalSize() { return fileSystemAttribute(ns::NSFileSystemSize); }
ns::Value internal_DeviceInfoMXXTIY::diskFreeSize() { return fileSystemAttribute(ns::NSFileSystemFreeSize); }

float internal_DeviceInfoMXXTIY::batteryLevel() {
  auto device = sys::Device::currentDevice();
  // Monitoring is switched on only for this read and then switched off. So each call leaves
  // monitoring off, even if it was on before.
  device->setBatteryMonitoringEnabled(true);
  float level = device->batteryLevel();
  device->setBatteryMonitoringEnabled(false);
  return level;
}

long internal_DeviceInfoMXXTIY::batteryState() {
  auto device = sys::Device::currentDevice();
  device->setBatteryMonitoringEnabled(true);
  long state = static_cast<long>(device->batteryState());
  device->setBatteryMonitoringEnabled(false);
  return state;
}

std::optional<std::string> internal_DeviceInfoMXXTIY::wifiBSSID() {
  std::optional<std::string> bssid;
  ns::Array interfaces = sys::CNCopySupportedInterfaces();
  // Every interface is tried, and the last one with a text BSSID wins.
  for (const auto& interface : interfaces) {
    if (!interface.string()) continue;
    auto info = sys::CNCopyCurrentNetworkInfo(*interface.string());
    if (!info) continue;
    ns::Value value = info->objectForKey(sys::kCNNetworkInfoKeyBSSID);
    if (value.string()) bssid = *value.string();
  }
  return bssid;
}

std::optional<ns::Dictionary> internal_DeviceInfoMXXTIY::currentNetworkInfo() {
  std::optional<ns::Dictionary> info;
  ns::Array interfaces = sys::CNCopySupportedInterfaces();
  for (const auto& interface : interfaces)
    if (interface.string()) info = sys::CNCopyCurrentNetworkInfo(*interface.string());
  return info;
}

std::optional<ns::Bytes> internal_DeviceInfoMXXTIY::biometricDomainState() {
  // The authentication context is found by name; this platform has none.
  auto context = objc::getClass("LAContext");
  if (!context || !context->respondsToSelector("evaluatedPolicyDomainState")) return std::nullopt;
  // The call uses policy 1 and no error out-parameter. An answer that is not a number, or is
  // false, gives nullopt.
  ns::Value canEvaluate = context->performSelector("canEvaluatePolicy:error:", {ns::Value(1), ns::Value()});
  if (!canEvaluate.number() || !canEvaluate.number()->boolValue()) return std::nullopt;
  ns::Value state = context->performSelector("evaluatedPolicyDomainState");
  if (!state.bytes()) return std::nullopt;
  return *state.bytes();
}

std::optional<std::string> internal_DeviceInfoMXXTIY::preferredLanguage() {
  auto languages = ns::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages");
  // Only the first entry is used. An empty or absent list gives nullopt.
  if (!languages || languages->count() == 0) return std::nullopt;
  ns::Value first = (*languages)[0];
  if (!first.string()) return std::nullopt;
  return *first.string();
}

std::optional<std::string> internal_DeviceInfoMXXTIY::timeZoneName() { return sys::DeviceProfile::current()->timeZone; }

std::optional<std::string> internal_DeviceInfoMXXTIY::bootTime() {
  struct timeval boot {};
  std::size_t length = sizeof boot;
  int name[2] = {sys::CTL_KERN, sys::KERN_BOOTTIME};
  // The value stays -1 when the read fails or reports zero seconds, so the text is then
  // "-1.000000".
  double value = -1;
  if (sys::sysctl(name, 2, &boot, &length, nullptr, 0) == 0 && boot.tv_sec != 0)
    value = static_cast<double>(boot.tv_sec + boot.tv_usec / 1000000);
  return ns::format("%f", value);
}

std::optional<std::string> internal_DeviceInfoMXXTIY::uptimeSeconds() {
  // %f writes six decimals, so 12345.6789 seconds becomes "12345.678900".
  return ns::format("%f", sys::ProcessInfo::systemUptime());
}

std::optional<std::string> internal_DeviceInfoMXXTIY::sensorList() {
  sys::MotionManager motion;
  std::string list = "Sensors";
  // Sensor names follow "Sensors" in a fixed order. With all three present the text is
  // "SensorsAccelerometerGyroMagnetometer".
  if (motion.isAccelerometerAvailable()) list += "Accelerometer";
  if (motion.isGyroAvailable()) list += "Gyro";
  if (motion.isMagnetometerAvailable()) list += "Magnetometer";
  return list;
}

}  // namespace risk
