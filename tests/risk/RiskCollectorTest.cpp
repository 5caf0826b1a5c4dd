// The device fingerprint: its keys and fixed values, what the hash covers and what moves it.
#include <gtest/gtest.h>

#include <set>

#include "RiskTestSupport.h"
#include "risk/collector/ASSStaticInfoCollector.h"
#include "risk/storage/ASSCommonUtils.h"
#include "risk/storage/ASSJsonWrapper.h"

namespace risktest {
namespace {

using risk::ASSStaticInfoCollector;

class RiskCollector : public RiskTest {
 protected:
  // Collected as the token flow does it: static values, the random identifier, the hash, then
  // the changing values and the user.
  std::string collect(ASSStaticInfoCollector& collector, const ns::Value& arguments) {
    // The hash is read after the random identifier is set but before updateDynamicInfo and
    // updateUserID run, so the changing values and the user are written only after it.
    collector.generateStaticInfo(arguments);
    collector.updateIC4(std::string("RANDOM-ID"));
    std::string hash = collector.getCurrentStaticInfoHash();
    collector.updateDynamicInfo();
    collector.updateUserID(risk::ASSCommonUtils::getValueFromDictionary(arguments, "userid", ""));
    return hash;
  }
  // tid, dvid and userid feed IC1, ID4 and IC2, and IC5, as the fixed-value table checks.
  const ns::Value arguments{ns::Dictionary{{"tid", "T-1"}, {"dvid", "DV-1"}, {"userid", "U-1"}}};
};

TEST_F(RiskCollector, TheKeyTableAndItsFixedValues) {
  ASSStaticInfoCollector collector;
  collect(collector, arguments);
  ns::Dictionary all = collector.collectAllStaticData();
  std::set<std::string> keys;
  for (const auto& [key, value] : all) {
    keys.insert(key.str());
    EXPECT_TRUE(value.string()) << key.str() << " is text";
  }
  // The set must match exactly: 39 keys, with ID6, ID14 and IE9 absent.
  std::set<std::string> expected = {"ID1", "ID2", "ID3", "ID4", "ID5", "ID7", "ID8", "ID9", "ID10", "ID11", "ID12",
                                    "ID13", "ID15", "ID16", "ID17", "ID18", "ID19", "IC5", "IE1", "IE2", "IE3",
                                    "IE4", "IE5", "IE6", "IE7", "IE8", "IE10", "IL3", "IE11", "IE12", "IE13", "IA1",
                                    "IA2", "IA3", "IA4", "IC1", "IC2", "IC3", "IC4"};
  EXPECT_EQ(keys, expected);
  struct Fixed {
    const char* key;
    std::string value;
  };
  for (const Fixed& f : std::vector<Fixed>{{"IE1", "ios"},
                                           {"IE10", "deviceinfo-iossdk-v1001"},
                                           {"IA3", "APSecSecuritySDK"},
                                           {"IA4", "1.3.4.20180409"},
                                           {"IA1", "com.gamehost.test"},
                                           {"IA2", "7"},
                                           {"ID4", "DV-1"},
                                           {"IC2", "DV-1"},
                                           {"IC1", "T-1"},
                                           {"IC4", "RANDOM-ID"},
                                           {"IC5", "U-1"},
                                           {"ID7", "375*812"},
                                           {"IE4", "iPhone10,3"},
                                           {"IL3", "a4:5e:60:c2:1b:9f"},
                                           {"ID5", risk::ASSCommonUtils::sha1FromString(
                                                       "SensorsAccelerometerGyroMagnetometer")}})
    EXPECT_EQ(all[f.key].str(), f.value) << f.key;
  // Keys are ordered by byte value, so "A" comes before "b", and every pair ends in '&'; an empty
  // dictionary gives "".
  EXPECT_EQ(risk::ASSCommonUtils::stringFromSortedDictionary(ns::Dictionary{{"b", "2"}, {"A", "1"}}), "A=1&b=2&");
  EXPECT_EQ(risk::ASSCommonUtils::stringFromSortedDictionary(ns::Dictionary()), "");
}

TEST_F(RiskCollector, ArgumentsThatAreMissingOrNotTextGiveEmptyValues) {
  ASSStaticInfoCollector collector;
  // tid is a number, userid is null and dvid is missing; all four keys that come from them must
  // still be present, holding empty text.
  collect(collector, ns::Value(ns::Dictionary{{"tid", 5}, {"userid", ns::Value::null()}}));
  ns::Dictionary all = collector.collectAllStaticData();
  for (const char* key : {"IC1", "IC2", "ID4", "IC5"}) EXPECT_EQ(all[key].str("x"), "") << key;
}

// Two collectors, 120 seconds and a user apart, must give the same hash while their IE13 values
// differ, so neither IE13 nor the user is part of what is hashed.
TEST_F(RiskCollector, TheHashIgnoresWhatChangesFromRunToRunAndFollowsTheDevice) {
  ASSStaticInfoCollector first, second;
  std::string hash = collect(first, arguments);
  app->advance(120);  // IE12 and IE13 move
  ns::Value otherUser(ns::Dictionary{{"tid", "T-1"}, {"dvid", "DV-1"}, {"userid", "U-2"}});
  EXPECT_EQ(collect(second, otherUser), hash);
  EXPECT_NE(first.collectAllStaticData()["IE13"].str(), second.collectAllStaticData()["IE13"].str());

  // Another screen is another device.
  sys::DeviceProfile bigger = sys::DeviceProfile::pinned();
  bigger.screenWidth = 414;
  bigger.screenHeight = 896;
  // makeApp installs the changed profile, so the third collector reads a 414 by 896 screen.
  makeApp(bigger);
  ASSStaticInfoCollector third;
  EXPECT_NE(collect(third, arguments), hash);
}

TEST_F(RiskCollector, JsonConversionsRefuseWhatIsNotJson) {
  EXPECT_FALSE(risk::ASSJsonWrapper::convertToJsonDataWithDictionary(
      ns::Value(ns::Dictionary{{"when", ns::Value::date(1.0)}})));
  EXPECT_TRUE(risk::ASSJsonWrapper::convertoDictionaryWithJsonString(std::string("{\"a\":")).isNil());
  // The string is 15 bytes with a zero at index 7; parsing stops there and "a" is read as 1.
  EXPECT_EQ(risk::ASSJsonWrapper::convertoDictionaryWithJsonString(std::string("{\"a\":1}\0garbage", 15))["a"]
                .number()
                ->longLongValue(),
            1);
}

}  // namespace
}  // namespace risktest
