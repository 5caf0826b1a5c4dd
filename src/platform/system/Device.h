// The device as the app's user-interface layer describes it: name, model, OS, interface idiom,
// the vendor identifier and the battery — all from the device profile.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/system/DeviceProfile.h"

namespace sys {

enum BatteryState : int {
  UIDeviceBatteryStateUnknown = 0,
  UIDeviceBatteryStateUnplugged = 1,
  UIDeviceBatteryStateCharging = 2,
  UIDeviceBatteryStateFull = 3,
};

// Posted by the device (the notification's object) when it turns.
inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class Device : public objc::Object {
 public:
  static std::shared_ptr<Device> currentDevice();

  std::string name() const;
  std::string model() const;
  std::string localizedModel() const { return model(); }
  std::string systemName() const;
  std::string systemVersion() const;
  Idiom userInterfaceIdiom() const;
  // The vendor identifier's UUID text; nullopt when the profile has none.
  std::optional<std::string> identifierForVendor() const;

  // Battery readings need monitoring on: otherwise level -1 and state unknown.
  void setBatteryMonitoringEnabled(bool enabled) { batteryMonitoring_ = enabled; }
  bool isBatteryMonitoringEnabled() const { return batteryMonitoring_; }
  float batteryLevel() const;
  BatteryState batteryState() const;

  std::string className() const override { return "UIDevice"; }

 private:
  std::atomic<bool> batteryMonitoring_{false};
};

// The advertising identifier (the ad-support framework's identifier manager).
class AdvertisingIdentifier {
 public:
  // The profile's identifier, or all zeros when the user limited ad tracking, as the platform
  // reports it then.
  static std::string advertisingIdentifier();
  static bool isAdvertisingTrackingEnabled();
};

// Which motion sensors the device has.
class MotionManager : public objc::Object {
 public:
  bool isAccelerometerAvailable() const;
  bool isGyroAvailable() const;
  bool isMagnetometerAvailable() const;
  std::string className() const override { return "CMMotionManager"; }
};

}  // namespace sys
