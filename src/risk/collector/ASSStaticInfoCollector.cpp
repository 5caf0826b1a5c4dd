/*
 * Builds the fingerprint maps from the device readers and the caller's arguments, and hashes them.
 * generateStaticInfo empties all five maps and refills four of them in a fixed order.
 * updateDynamicInfo then adds the values of the moment to the environment map.
 * collectAllStaticData merges the maps, and that merged map is what gets hashed. Reader texts pass
 * through verifyStringNotNil, so a text the platform lacks is stored as "" rather than left out.
 */
#include "risk/collector/ASSStaticInfoCollector.h"

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "risk/readers/APSecXDeviceInfoMXXTIY.h"
#include "risk/storage/ASSCommonUtils.h"

namespace risk {

namespace {
using Reader = APSecXDeviceInfoMXXTIY;
// Reads a caller argument by key, with "" as the fallback handed to ASSCommonUtils, so ID4, IC1
// and IC2 are set even when the key is absent.
std::string argument(const ns::Value& arguments, const char* key) {
  return ASSCommonUtils::getValueFromDictionary(arguments, key, "");
}
}  // namespace

std::string ASSStaticInfoCollector::verifyStringNotNil(const std::optional<std::string>& value) {
  return value.value_or("");
}

void ASSStaticInfoCollector::generateStaticInfo(const ns::Value& arguments) {
  // Resetting first drops keys left by an earlier round, such as IC4, IC5, IL3 and IE11 to IE13.
  // dynamicInfo_ is only cleared here and gets no values in this file.
  environmentInfo_ = ns::Dictionary();
  deviceInfo_ = ns::Dictionary();
  appInfo_ = ns::Dictionary();
  customInfo_ = ns::Dictionary();
  dynamicInfo_ = ns::Dictionary();
  generateEnvironmentInfo();
  generateDeviceInfo(arguments);
  generateApplicationInfo();
  generateCustomInfo(arguments);
}

void ASSStaticInfoCollector::generateEnvironmentInfo() {
  auto& e = environmentInfo_;
  e.setObject("ios", "IE1");
  // The device flag: whether the app runs on an emulated device (the same test as IE3).
  e.setObject(Reader::isSimulator() ? "1" : "0", "IE2");
  e.setObject(Reader::isSimulator() ? "1" : "0", "IE3");
  e.setObject(verifyStringNotNil(Reader::machineModel()), "IE4");
  e.setObject(verifyStringNotNil(Reader::osVersion()), "IE5");
  e.setObject(verifyStringNotNil(Reader::kernelHostName()), "IE6");
  e.setObject(verifyStringNotNil(Reader::platformModel()), "IE7");
  e.setObject(verifyStringNotNil(Reader::carrierName()), "IE8");
  e.setObject("deviceinfo-iossdk-v1001", "IE10");
}

void ASSStaticInfoCollector::generateDeviceInfo(const ns::Value& arguments) {
  auto& d = deviceInfo_;
  d.setObject("", "ID1");
  d.setObject("", "ID2");
  // ID3 gets the advertising tracking flag the reader returns: "1" when tracking is off. It is not
  // an identifier.
  d.setObject(verifyStringNotNil(Reader::advertisingIdValue()), "ID3");
  d.setObject(argument(arguments, "dvid"), "ID4");
  // ID5 is the hex SHA-1 of the sensor list text, for example of "SensorsAccelerometerGyro" on a
  // device without a magnetometer.
  d.setObject(generateHashForSensors(), "ID5");
  d.setObject(verifyStringNotNil(Reader::screenResolution()), "ID7");
  d.setObject(verifyStringNotNil(Reader::screenWidth()), "ID8");
  d.setObject(verifyStringNotNil(Reader::screenHeight()), "ID9");
  d.setObject(ns::format("%ld", Reader::cpuCount()), "ID10");
  d.setObject(ns::format("%ld", Reader::cpuFrequency()), "ID11");
  d.setObject(ns::format("%llu", static_cast<unsigned long long>(Reader::physicalMemorySize())), "ID12");
  // %@ formats the ns::Value itself. When the reader raises, that value is its numeric fallback 0.
  d.setObject(ns::format("%@", Reader::diskTotalSize()), "ID13");
  d.setObject("", "ID15");
  d.setObject("", "ID16");
  d.setObject(verifyStringNotNil(Reader::vendorId()), "ID17");
  d.setObject(verifyStringNotNil(Reader::timeZoneName()), "ID18");
  d.setObject(verifyStringNotNil(Reader::preferredLanguage()), "ID19");
}

void ASSStaticInfoCollector::generateApplicationInfo() {
  appInfo_.setObject(verifyStringNotNil(Reader::appBundleId()), "IA1");
  appInfo_.setObject(verifyStringNotNil(Reader::appBuildVersion()), "IA2");
  appInfo_.setObject("APSecSecuritySDK", "IA3");
  appInfo_.setObject("1.3.4.20180409", "IA4");
}

void ASSStaticInfoCollector::generateCustomInfo(const ns::Value& arguments) {
  customInfo_.setObject(argument(arguments, "tid"), "IC1");
  customInfo_.setObject(argument(arguments, "dvid"), "IC2");
  customInfo_.setObject("", "IC3");
}

// The IC5 key goes into deviceInfo_, not customInfo_. collectAllStaticData merges both, so the
// merged map carries it either way.
void ASSStaticInfoCollector::updateUserID(const std::string& userId) { deviceInfo_.setObject(userId, "IC5"); }

void ASSStaticInfoCollector::updateIC4(const std::optional<std::string>& value) {
  // An empty ns::Value through setValue is the path that takes IC4 away. A present value, even "",
  // is stored.
  customInfo_.setValue(value ? ns::Value(*value) : ns::Value(), "IC4");
}

void ASSStaticInfoCollector::updateDynamicInfo() {
  // These keys land in environmentInfo_, so a later getCurrentStaticInfoHash covers them too and
  // changes with IE13's wall-clock time.
  environmentInfo_.setObject(currentBSSID(), "IL3");
  environmentInfo_.setObject(verifyStringNotNil(Reader::bootTime()), "IE11");
  environmentInfo_.setObject(verifyStringNotNil(Reader::uptimeSeconds()), "IE12");
  environmentInfo_.setObject(ns::format("%f", core::Clock::current().wallTime()), "IE13");
}

std::string ASSStaticInfoCollector::currentBSSID() const {
  auto info = Reader::currentNetworkInfo();
  // No network info, or a BSSID that is not text, gives "".
  if (!info) return "";
  ns::Value bssid = info->objectForKey("BSSID");
  return bssid.string() ? *bssid.string() : "";
}

std::string ASSStaticInfoCollector::generateHashForSensors() const {
  return ASSCommonUtils::sha1FromString(verifyStringNotNil(Reader::sensorList()));
}

ns::Dictionary ASSStaticInfoCollector::collectAllStaticData() const {
  ns::Dictionary all;
  // Maps are merged in this order, so a later map wins on a shared key.
  for (const auto* map : {&environmentInfo_, &deviceInfo_, &appInfo_, &customInfo_, &dynamicInfo_})
    all.addEntriesFromDictionary(*map);
  return all;
}

std::string ASSStaticInfoCollector::getCurrentStaticInfoHash() const {
  // Sorting makes the text independent of insertion order, so maps with equal entries give equal
  // hashes.
  return ASSCommonUtils::sha1FromString(ASSCommonUtils::stringFromSortedDictionary(collectAllStaticData()));
}

}  // namespace risk
