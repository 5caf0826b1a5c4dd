#include "platform/system/Device.h"

namespace sys {

std::shared_ptr<Device> Device::currentDevice() {
  // Never destroyed: read by any thread (the user agent, the risk readers) until the end.
  static const auto* device = new std::shared_ptr<Device>(std::make_shared<Device>());
  return *device;
}

std::string Device::name() const { return DeviceProfile::current()->deviceName; }
std::string Device::model() const { return DeviceProfile::current()->model; }
std::string Device::systemName() const { return DeviceProfile::current()->systemName; }
std::string Device::systemVersion() const { return DeviceProfile::current()->systemVersion; }
Idiom Device::userInterfaceIdiom() const { return DeviceProfile::current()->idiom; }

std::optional<std::string> Device::identifierForVendor() const {
  auto p = DeviceProfile::current();
  if (p->identifierForVendor.empty()) return std::nullopt;
  return p->identifierForVendor;
}

float Device::batteryLevel() const {
  if (!batteryMonitoring_) return -1.0f;
  return DeviceProfile::current()->batteryLevel;
}

BatteryState Device::batteryState() const {
  if (!batteryMonitoring_) return UIDeviceBatteryStateUnknown;
  int s = DeviceProfile::current()->batteryState;
  return s >= 0 && s <= 3 ? static_cast<BatteryState>(s) : UIDeviceBatteryStateUnknown;
}

std::string AdvertisingIdentifier::advertisingIdentifier() {
  auto p = DeviceProfile::current();
  if (!p->advertisingTrackingEnabled) return "00000000-0000-0000-0000-000000000000";
  return p->advertisingIdentifier;
}

bool AdvertisingIdentifier::isAdvertisingTrackingEnabled() {
  return DeviceProfile::current()->advertisingTrackingEnabled;
}

bool MotionManager::isAccelerometerAvailable() const { return DeviceProfile::current()->hasAccelerometer; }
bool MotionManager::isGyroAvailable() const { return DeviceProfile::current()->hasGyro; }
bool MotionManager::isMagnetometerAvailable() const { return DeviceProfile::current()->hasMagnetometer; }

}  // namespace sys
