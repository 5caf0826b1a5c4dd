/*
 * Wraps each platform device query in guarded, so an objc::Exception becomes a fixed default
 * instead of leaving the reader. Each method is a single call to the matching
 * internal_DeviceInfoMXXTIY function, except networkStatusForHost. That one builds a reachability
 * object for the host and clamps its status. Text readers pass on whatever the platform gives,
 * nullopt included, and fall back to an engaged empty string only when an exception is raised.
 * Numbers fall back to 0, and the network info and the biometric state fall back to nullopt.
 */
#include "risk/readers/APSecXDeviceInfoMXXTIY.h"

#include "platform/core/Exception.h"
#include "risk/readers/APSecXReachabilityMXXTIY.h"
#include "risk/readers/internal_DeviceInfoMXXTIY.h"

namespace risk {

namespace {
// Platform exceptions become the reader's default; anything else passes through.
template <typename T, typename Read>
T guarded(Read read, T fallback) {
  // read() runs inside the try, so exceptions raised during the query itself are caught.
  // Exceptions of any other type reach the caller.
  try {
    return read();
  } catch (const objc::Exception&) {
    return fallback;
  }
}
}  // namespace

int APSecXDeviceInfoMXXTIY::networkStatusForHost(const std::string& host) {
  return guarded<int>(
      [&] {
        // A fresh reachability object is made on each call. It is destroyed when the lambda
        // returns, and its destructor calls stopNotifier.
        auto reachability = APSecXReachabilityMXXTIY::reachabilityWithHostName(host);
        // A host name the platform cannot turn into a reference counts as not reachable.
        if (!reachability) return 0;
        int status = reachability->currentReachabilityStatus();
        // Only 0 to 5 are defined statuses. Anything outside that range, such as 7 or -1, is
        // reported as 0.
        return status >= 6 || status < 0 ? 0 : status;
      },
      0);
}
std::optional<std::string> APSecXDeviceInfoMXXTIY::osVersion() {
  // The fallback is an engaged empty string, not nullopt. A raised exception therefore gives "",
  // while a value the platform lacked gives nullopt. The collector's verifyStringNotNil turns both
  // into "".
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::osVersion()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::osName() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::osName()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::bundleId() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::bundleId()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::screenResolution() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::screenResolution()); }, std::string());
}

bool APSecXDeviceInfoMXXTIY::isSimulator() {
  // A read that raises gives false, so it is reported the same as a real device.
  return guarded<bool>([] { return bool(internal_DeviceInfoMXXTIY::isSimulator()); }, false);
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::carrierName() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::carrierName()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::deviceName() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::deviceName()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::vendorId() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::vendorId()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::advertisingIdValue() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::advertisingIdValue()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::machineModel() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::machineModel()); }, std::string());
}

long APSecXDeviceInfoMXXTIY::cpuFrequency() {
  // The internal sysctl helper already gives 0 when the query fails. So 0 here covers both a
  // failed query and a raised exception.
  return guarded<long>([] { return long(internal_DeviceInfoMXXTIY::cpuFrequency()); }, 0);
}

long APSecXDeviceInfoMXXTIY::cpuCount() {
  return guarded<long>([] { return long(internal_DeviceInfoMXXTIY::cpuCount()); }, 0);
}

ns::Value APSecXDeviceInfoMXXTIY::diskTotalSize() {
  // The fallback is the number 0. When the file-system attributes are missing, the internal reader
  // returns an empty ns::Value instead, so the two cases can format differently.
  return guarded<ns::Value>([] { return ns::Value(internal_DeviceInfoMXXTIY::diskTotalSize()); }, ns::Value(0));
}

ns::Value APSecXDeviceInfoMXXTIY::diskFreeSize() {
  return guarded<ns::Value>([] { return ns::Value(internal_DeviceInfoMXXTIY::diskFreeSize()); }, ns::Value(0));
}

float APSecXDeviceInfoMXXTIY::batteryLevel() {
  return guarded<float>([] { return float(internal_DeviceInfoMXXTIY::batteryLevel()); }, 0.0f);
}

long APSecXDeviceInfoMXXTIY::batteryState() {
  return guarded<long>([] { return long(internal_DeviceInfoMXXTIY::batteryState()); }, 0);
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::wifiBSSID() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::wifiBSSID()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::kernelHostName() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::kernelHostName()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::platformModel() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::platformModel()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::screenWidth() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::screenWidth()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::screenHeight() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::screenHeight()); }, std::string());
}

std::uint64_t APSecXDeviceInfoMXXTIY::physicalMemorySize() {
  return guarded<std::uint64_t>([] { return std::uint64_t(internal_DeviceInfoMXXTIY::physicalMemorySize()); }, 0);
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::appBundleId() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::appBundleId()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::appBuildVersion() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::appBuildVersion()); }, std::string());
}

std::optional<ns::Dictionary> APSecXDeviceInfoMXXTIY::currentNetworkInfo() {
  // nullopt on an exception matches what the internal reader returns when no interface reports
  // info. currentBSSID treats both as "no network" and writes "".
  return guarded<std::optional<ns::Dictionary>>([] { return std::optional<ns::Dictionary>(internal_DeviceInfoMXXTIY::currentNetworkInfo()); }, std::nullopt);
}

std::optional<ns::Bytes> APSecXDeviceInfoMXXTIY::biometricDomainState() {
  // The internal reader also returns nullopt at every step that fails, so callers see either the
  // state bytes or nothing.
  return guarded<std::optional<ns::Bytes>>([] { return std::optional<ns::Bytes>(internal_DeviceInfoMXXTIY::biometricDomainState()); }, std::nullopt);
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::preferredLanguage() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::preferredLanguage()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::timeZoneName() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::timeZoneName()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::carrierNetworkCode() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::carrierNetworkCode()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::carrierCountryCode() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::carrierCountryCode()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::bootTime() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::bootTime()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::uptimeSeconds() {
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::uptimeSeconds()); }, std::string());
}

std::optional<std::string> APSecXDeviceInfoMXXTIY::sensorList() {
  // The collector hashes this text for ID5. An exception yields "", which still hashes to one
  // fixed digest.
  return guarded<std::optional<std::string>>([] { return std::optional<std::string>(internal_DeviceInfoMXXTIY::sensorList()); }, std::string());
}

}  // namespace risk
