/*
 * Tests that Device, AdvertisingIdentifier, TelephonyNetworkInfo, the Wi-Fi functions and
 * MotionManager answer from the current DeviceProfile. Some also answer from the shared
 * NetworkState's radio and offline flags. Objects made before setCurrent are checked afterwards,
 * to show they read the live profile rather than a copy. TearDown restores the pinned profile and
 * resets NetworkState, because both are process-wide.
 */
#include <gtest/gtest.h>

#include "platform/system/Device.h"
#include "platform/system/NetworkState.h"
#include "platform/system/TelephonyNetworkInfo.h"

using namespace sys;

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DeviceProfile::setCurrent(DeviceProfile::pinned());
    NetworkState::shared().reset();
  }
};

TEST_F(DeviceTest, DeviceFactsFollowTheProfile) {
  auto device = Device::currentDevice();
  // currentDevice hands back the same shared object each time, so state set on it, such as battery
  // monitoring, outlives a test unless it is switched back off.
  EXPECT_EQ(device, Device::currentDevice());
  EXPECT_EQ(device->systemName(), "iOS");
  EXPECT_EQ(device->systemVersion(), "12.4");
  EXPECT_EQ(device->model(), "iPhone");
  EXPECT_EQ(device->userInterfaceIdiom(), Idiom::Phone);
  EXPECT_EQ(device->identifierForVendor(), DeviceProfile::pinned().identifierForVendor);

  DeviceProfile p;
  p.deviceName = "Test iPad";
  p.model = "iPad";
  p.idiom = Idiom::Pad;
  p.systemVersion = "9.3.5";
  // An empty identifier is reported as absent rather than as an empty string.
  p.identifierForVendor = "";
  p.batteryLevel = 0.5f;
  p.batteryState = UIDeviceBatteryStateCharging;
  DeviceProfile::setCurrent(p);
  EXPECT_EQ(device->name(), "Test iPad");
  EXPECT_EQ(device->userInterfaceIdiom(), Idiom::Pad);
  EXPECT_EQ(device->systemVersion(), "9.3.5");
  EXPECT_FALSE(device->identifierForVendor());

  // Battery readings need monitoring switched on.
  EXPECT_EQ(device->batteryLevel(), -1.0f);
  EXPECT_EQ(device->batteryState(), UIDeviceBatteryStateUnknown);
  device->setBatteryMonitoringEnabled(true);
  EXPECT_EQ(device->batteryLevel(), 0.5f);
  EXPECT_EQ(device->batteryState(), UIDeviceBatteryStateCharging);
  // Switched off again because the device object is shared across tests.
  device->setBatteryMonitoringEnabled(false);
}

TEST_F(DeviceTest, AdvertisingIdentifierIsZeroWhenTrackingIsLimited) {
  EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), DeviceProfile::pinned().advertisingIdentifier);
  EXPECT_TRUE(AdvertisingIdentifier::isAdvertisingTrackingEnabled());
  DeviceProfile p;
  p.advertisingTrackingEnabled = false;
  DeviceProfile::setCurrent(p);
  // With tracking off, the identifier is all zeros no matter what the profile holds.
  EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(AdvertisingIdentifier::isAdvertisingTrackingEnabled());
}

TEST_F(DeviceTest, TelephonyReportsTheSimAndTheRadio) {
  TelephonyNetworkInfo info;
  auto carrier = info.subscriberCellularProvider();
  ASSERT_TRUE(carrier);
  EXPECT_EQ(carrier->carrierName(), DeviceProfile::pinned().carrier->name);
  EXPECT_EQ(carrier->mobileCountryCode(), "460");
  EXPECT_EQ(carrier->mobileNetworkCode(), "00");
  EXPECT_EQ(carrier->isoCountryCode(), "cn");
  EXPECT_EQ(info.currentRadioAccessTechnology(), CTRadioAccessTechnologyLTE);

  // Flight mode: the radio is off, the SIM is still there.
  NetworkState::shared().setOffline(true);
  EXPECT_FALSE(info.currentRadioAccessTechnology());
  EXPECT_TRUE(info.subscriberCellularProvider());
  NetworkState::shared().setOffline(false);

  DeviceProfile p;
  p.carrier.reset();
  p.radioAccessTechnology = CTRadioAccessTechnologyEdge;
  DeviceProfile::setCurrent(p);
  // Without a carrier in the profile there is no provider, while the radio technology is still
  // reported.
  EXPECT_FALSE(info.subscriberCellularProvider());
  EXPECT_EQ(info.currentRadioAccessTechnology(), CTRadioAccessTechnologyEdge);

  p.carrier = CarrierInfo{std::nullopt, "", "", "", false};  // a provider without a name
  DeviceProfile::setCurrent(p);
  ASSERT_TRUE(info.subscriberCellularProvider());
  // Empty strings in the carrier are reported as absent values.
  EXPECT_FALSE(info.subscriberCellularProvider()->carrierName());
  EXPECT_FALSE(info.subscriberCellularProvider()->mobileNetworkCode());
}

TEST_F(DeviceTest, WiFiInformationOnlyWhileOnWiFi) {
  // Only en0 is listed, and asking about any other interface gives nothing.
  EXPECT_TRUE(CNCopySupportedInterfaces().isEqual(ns::Array{"en0"}));
  auto info = CNCopyCurrentNetworkInfo("en0");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)[kCNNetworkInfoKeySSID].str(), "GameHost-WiFi");
  EXPECT_EQ((*info)[kCNNetworkInfoKeyBSSID].str(), DeviceProfile::pinned().wifi->bssid);
  // The SSID data is the raw bytes of the SSID string, with no terminator.
  EXPECT_EQ(*(*info)[kCNNetworkInfoKeySSIDData].bytes(), ns::Bytes({'G', 'a', 'm', 'e', 'H', 'o', 's', 't', '-', 'W', 'i', 'F', 'i'}));
  EXPECT_FALSE(CNCopyCurrentNetworkInfo("en1"));

  // Wi-Fi details need the radio on Wi-Fi and the device online. Either condition alone hides
  // them.
  NetworkState::shared().setRadio(RadioKind::Cellular);
  EXPECT_FALSE(CNCopyCurrentNetworkInfo("en0"));
  NetworkState::shared().setRadio(RadioKind::WiFi);
  NetworkState::shared().setOffline(true);
  EXPECT_FALSE(CNCopyCurrentNetworkInfo("en0"));
  NetworkState::shared().setOffline(false);

  DeviceProfile p;
  p.wifi.reset();
  DeviceProfile::setCurrent(p);
  // A profile without wifi also hides the info, even with the radio on Wi-Fi and the device
  // online.
  EXPECT_FALSE(CNCopyCurrentNetworkInfo("en0"));
}

TEST_F(DeviceTest, MotionSensorsFollowTheProfile) {
  // Built before the profile changes. The later checks show availability is read from the profile
  // at each call.
  MotionManager m;
  EXPECT_TRUE(m.isAccelerometerAvailable() && m.isGyroAvailable() && m.isMagnetometerAvailable());
  DeviceProfile p;
  p.hasGyro = false;
  p.hasMagnetometer = false;
  DeviceProfile::setCurrent(p);
  EXPECT_TRUE(m.isAccelerometerAvailable());
  EXPECT_FALSE(m.isGyroAvailable());
  EXPECT_FALSE(m.isMagnetometerAvailable());
}

}  // namespace
