/*
 * Tests of the SDataCenter singleton and of SDevice's static readers, run on the SdkTest fixture,
 * whose addParams and addResource place parameter files in the emulated resources bundle. The data
 * center reads a parameter file when first asked and keeps it until resetForTesting, so a test
 * that swaps files must reset before the new one counts. App info installed through setApp decides
 * the API base and the language code. Device values come from the current sys::DeviceProfile,
 * which a test copies from the pinned profile, edits and installs with setCurrent.
 */
#include <gtest/gtest.h>

#include <set>

#include "SdkTestSupport.h"
#include "platform/core/Log.h"
#include "platform/system/DeviceProfile.h"
#include "platform/system/NetworkState.h"
#include "platform/system/Reachability.h"
#include "platform/system/TelephonyNetworkInfo.h"
#include "sdk/SDevice.h"

using namespace sdktest;

namespace {

class DataCenterTest : public SdkTest {
 protected:
  // Fetched on each use rather than held, so calls made after resetForTesting reach whatever
  // getInstance then returns.
  SDataCenterRef dc() { return SDataCenter::getInstance(); }
  // Wraps the dictionary in a new SAppInfo each time, replacing whatever app info an earlier
  // setApp installed.
  void setApp(ns::Dictionary params) { dc()->setAppInfo(std::make_shared<SAppInfo>(params)); }
};

}  // namespace

TEST_F(DataCenterTest, ParameterFileComesFromTheResourcesBundleInNameOrder) {
  EXPECT_FALSE(dc()->getSDKParams());  // no bundle yet, and nothing kept

  // Only the second file name exists at this point, so the first successful read can only find it.
  addParams(ns::Dictionary{{"platform", ns::Dictionary{{"s_channel_id", "second"}}}}, "SSdkParams.json");
  auto params = dc()->getSDKParams();  // a file that appears later is found by the next call
  ASSERT_TRUE(params);
  EXPECT_EQ((*params)["platform"]["s_channel_id"].str(), "second");

  // Once read, the file is kept: a new "sdkParams.json" does not replace it.
  addParams(ns::Dictionary{{"platform", ns::Dictionary{{"s_channel_id", "first"}}}});
  EXPECT_EQ(dc()->getPlatformSDKParams()->objectForKey("s_channel_id").str(), "second");

  // After the reset both files exist; "first" coming back shows that "sdkParams.json" is tried
  // before "SSdkParams.json".
  SDataCenter::resetForTesting();
  EXPECT_EQ(dc()->getPlatformSDKParams()->objectForKey("s_channel_id").str(), "first");
  EXPECT_TRUE(dc()->getSDKParams()->isMutable());
}

TEST_F(DataCenterTest, ParameterFileThatDoesNotParseIsLoggedAndSkipped) {
  // A broken file under the first name does not end the search: the reader logs one line and moves
  // on to "SSdkParams.json".
  addResource("sdkParams.json", "{ not json");
  addParams(ns::Dictionary{{"share", ns::Array{ns::Dictionary{{"socialId", 2}}}}}, "SSdkParams.json");
  ns::LogCapture log;
  auto params = dc()->getSDKParams();
  ASSERT_TRUE(params);
  EXPECT_TRUE(dc()->getShareSDKParams().isArray());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 is a prefix test: it returns 0 only when the line starts with the given
  // text.
  EXPECT_EQ(lines[0].rfind("QNSDK:-[SDataCenter getSDKParams] error is ", 0), 0u) << lines[0];

  // A JSON text that is no object is not a parameter file either.
  SDataCenter::resetForTesting();
  addResource("sdkParams.json", "[1, 2]");
  addResource("SSdkParams.json", "\"text\"");
  log.clear();
  // Both files parse, but neither holds a JSON object, so no parameters result and each file costs
  // one log line.
  EXPECT_FALSE(dc()->getSDKParams());
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(DataCenterTest, PlatformAndShareSections) {
  addParams(ns::Dictionary{{"ht_app_key", "k"}, {"apple_id", "123"}});
  EXPECT_TRUE(dc()->getPlatformSDKParams()->isEqual(*dc()->getSDKParams()));  // no "platform": the whole file
  // Without a "share" key the share section is nil, not an empty array.
  EXPECT_TRUE(dc()->getShareSDKParams().isNil());
}

TEST_F(DataCenterTest, ApiBaseByMarketingAreaIsHttpsUnlessConfigured) {
  struct Case {
    ns::Value area;
    std::string expected;
  };
  // Areas 1 to 4 and 100 each have a default address of their own; 5 and a missing key both fall
  // back to the address for area 0.
  std::vector<Case> cases = {
      {1, SDataCenter::defaultApiURL(1)},   {2, SDataCenter::defaultApiURL(2)},
      {3, SDataCenter::defaultApiURL(3)},   {4, SDataCenter::defaultApiURL(4)},
      {100, SDataCenter::defaultApiURL(100)}, {5, SDataCenter::defaultApiURL(0)},
      {ns::Value(), SDataCenter::defaultApiURL(0)},
  };
  for (const auto& c : cases) {
    ns::Dictionary params{{"shortName", "demo"}};
    // A nil case leaves the key out of the dictionary entirely, so the missing-key path is tested
    // rather than a stored null.
    if (!c.area.isNil()) params.setObject(c.area, "marketingArea");
    setApp(params);
    EXPECT_EQ(dc()->getApiURL(), c.expected) << c.area.description();
    EXPECT_EQ(c.expected.rfind("https://", 0), 0u);
    EXPECT_EQ(c.expected.back(), '/');
  }
  // The six defaults must all differ, so a wrong area lookup cannot pass by matching another
  // area's address.
  std::set<std::string> distinct;
  for (unsigned area : {0u, 1u, 2u, 3u, 4u, 100u}) distinct.insert(SDataCenter::defaultApiURL(area));
  EXPECT_EQ(distinct.size(), 6u);
}

TEST_F(DataCenterTest, ApiBaseConfigurationOrder) {
  // apiBase lacks its trailing slash and the area-3 entry is no http(s) address, so both
  // normalising and rejection are exercised.
  addParams(ns::Dictionary{{"apiBase", "https://all.example.org/gs"},
                           {"apiBases", ns::Dictionary{{"2", "https://kr.example.org/gs/"},
                                                       {"default", "http://home.example.org/gs/"},
                                                       {"3", "javascript:alert(1)"}}}});
  setApp({{"marketingArea", 2}});
  EXPECT_EQ(dc()->getApiURL(), "https://kr.example.org/gs/");
  // The test expects area 9 to take the "default" entry, while area 1, which likewise has no entry
  // of its own, takes apiBase instead.
  setApp({{"marketingArea", 9}});
  EXPECT_EQ(dc()->getApiURL(), "http://home.example.org/gs/");
  setApp({{"marketingArea", 1}});
  EXPECT_EQ(dc()->getApiURL(), "https://all.example.org/gs/");  // the slash is added
  ns::LogCapture log;
  setApp({{"marketingArea", 3}});
  EXPECT_EQ(dc()->getApiURL(), "https://all.example.org/gs/");  // a bad entry falls through
  // The rejected entry's text appears in the log.
  EXPECT_TRUE(log.contains("javascript:alert(1)"));

  // An override wins over every configured base and gains the missing trailing slash in the same
  // way.
  EXPECT_TRUE(dc()->setApiURLOverride("https://127.0.0.1:8443/api"));
  EXPECT_EQ(dc()->getApiURL(), "https://127.0.0.1:8443/api/");
  // Each rejected override returns false and leaves the earlier override in force, as the next
  // check shows.
  for (const char* bad : {"", "ftp://h/x/", "/relative/", "file:///etc/", "https://", "not a url"})
    EXPECT_FALSE(dc()->setApiURLOverride(std::string(bad))) << bad;
  EXPECT_EQ(dc()->getApiURL(), "https://127.0.0.1:8443/api/");
  // Clearing with nullopt brings back the configured order tested above.
  dc()->setApiURLOverride(std::nullopt);
  EXPECT_EQ(dc()->getApiURL(), "https://all.example.org/gs/");
}

TEST_F(DataCenterTest, LanguageCodes) {
  std::vector<std::pair<ns::Value, const char*>> cases = {
      {ns::Value(), "zh-cn"}, {-1, "zh-cn"}, {0, "zh-cn"}, {1, "zh-tw"}, {2, "en"}, {3, "th"}, {4, "kr"}, {7, "zh-cn"}};
  EXPECT_EQ(dc()->getLanguageString(), "zh-cn");  // no app info yet
  for (const auto& [language, code] : cases) {
    ns::Dictionary params{{"shortName", "demo"}};
    if (!language.isNil()) params.setObject(language, "language");
    setApp(params);
    EXPECT_EQ(dc()->getLanguageString(), code) << language.description();
  }
}

TEST_F(DataCenterTest, ProbeHostIsConfiguration) {
  // Without any configuration a built-in host is returned, so the value is not empty.
  EXPECT_FALSE(dc()->getProbeHost().empty());
  addParams(ns::Dictionary{{"probeHost", "probe.example.org"}});
  EXPECT_EQ(dc()->getProbeHost(), "probe.example.org");
  // The override wins over the "probeHost" entry set just above.
  dc()->setProbeHostOverride("localhost");
  EXPECT_EQ(dc()->getProbeHost(), "localhost");
}

// ---- device values -----------------------------------------------------------------------------

TEST_F(DataCenterTest, DeviceValuesComeFromTheDeviceProfile) {
  // Starts from the pinned profile so that only the fields set here differ from the device the
  // other tests see.
  sys::DeviceProfile p = sys::DeviceProfile::pinned();
  p.advertisingIdentifier = "a1b2c3d4-e5f6-4789-8abc-def012345678";
  p.identifierForVendor = "5F3C9A1E-8B2D-4C6F-9E7A-1D0B3C5E7F92";
  p.machine = "iPhone12,1";
  p.macAddress = "a4:5e:60:0b:1c:ff";
  p.ipv4Address = "192.168.31.20";
  p.idiom = sys::Idiom::Pad;
  sys::DeviceProfile::setCurrent(p);
  // The advertising identifier and the MAC address come back upper-cased, and the machine string
  // passes through as given.
  EXPECT_EQ(SDevice::getIDFA(), "A1B2C3D4-E5F6-4789-8ABC-DEF012345678");
  EXPECT_EQ(SDevice::getIDFV(), "5F3C9A1E-8B2D-4C6F-9E7A-1D0B3C5E7F92");
  EXPECT_EQ(SDevice::getDeviceCode(), "iPhone12,1");
  EXPECT_EQ(SDevice::getMacAddress(), "A4:5E:60:0B:1C:FF");
  EXPECT_EQ(SDevice::getIPAddress(), "192.168.31.20");
  EXPECT_EQ(SDevice::getCarrierName().value_or(""), "中国移动");
  EXPECT_EQ(SDevice::getDevice(), "iPad");

  // Dropping the carrier makes getCarrierName return nullopt rather than an empty string; the TV
  // idiom is named "TV".
  p.carrier.reset();
  p.idiom = sys::Idiom::TV;
  p.identifierForVendor = "";
  sys::DeviceProfile::setCurrent(p);
  EXPECT_FALSE(SDevice::getCarrierName());
  EXPECT_EQ(SDevice::getDevice(), "TV");
}

TEST_F(DataCenterTest, NetworkTypeFromFlagsAndRadio) {
  using namespace sc;
  // Reachable alone stands for Wi-Fi; adding IsWWAN and TransientConnection marks a cellular link.
  const unsigned wifi = kSCNetworkReachabilityFlagsReachable;
  const unsigned cell = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsTransientConnection |
                        kSCNetworkReachabilityFlagsIsWWAN;
  const unsigned cellNeedsConnection = cell | kSCNetworkReachabilityFlagsConnectionRequired;
  struct Case {
    const char* what;
    unsigned flags;
    const char* version;
    std::optional<std::string> radio;
    const char* expected;
  };
  // On "12.4" a cellular link is named by its radio technology; on "6.1" no radio is consulted and
  // ConnectionRequired alone picks 2g over 3g. A link needing a connection with no radio known, or
  // needing intervention, is reported as "WWAN".
  std::vector<Case> cases = {
      {"wifi with an LTE radio", wifi, "12.4", sys::CTRadioAccessTechnologyLTE, "wifi"},
      {"cellular LTE", cell, "12.4", sys::CTRadioAccessTechnologyLTE, "4g"},
      {"cellular EDGE", cell, "12.4", sys::CTRadioAccessTechnologyEdge, "2g"},
      {"cellular GPRS", cell, "12.4", sys::CTRadioAccessTechnologyGPRS, "2g"},
      {"cellular WCDMA", cell, "12.4", sys::CTRadioAccessTechnologyWCDMA, "3g"},
      {"cellular needing a connection, no radio known", cellNeedsConnection, "12.4", std::nullopt, "WWAN"},
      {"old OS, cellular", cell, "6.1", std::nullopt, "3g"},
      {"old OS, cellular needing a connection", cellNeedsConnection, "6.1", std::nullopt, "2g"},
      {"connection required, on demand", wifi | kSCNetworkReachabilityFlagsConnectionRequired |
                                             kSCNetworkReachabilityFlagsConnectionOnDemand,
       "12.4", std::nullopt, "wifi"},
      {"connection required, intervention needed",
       wifi | kSCNetworkReachabilityFlagsConnectionRequired | kSCNetworkReachabilityFlagsConnectionOnDemand |
           kSCNetworkReachabilityFlagsInterventionRequired,
       "12.4", std::nullopt, "WWAN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SDevice::networkTypeForFlags(c.flags, c.version, c.radio), c.expected) << c.what;

  // The same through the emulated network.
  auto& net = sys::NetworkState::shared();
  // The emulated network starts on Wi-Fi; switching to cellular reads the pinned profile's radio,
  // which gives "4g", and an Edge radio then gives "2g".
  EXPECT_EQ(SDevice::getNetWorkType(), "wifi");
  net.setRadio(sys::RadioKind::Cellular);
  EXPECT_EQ(SDevice::getNetWorkType(), "4g");
  sys::DeviceProfile p = sys::DeviceProfile::pinned();
  p.radioAccessTechnology = sys::CTRadioAccessTechnologyEdge;
  sys::DeviceProfile::setCurrent(p);
  EXPECT_EQ(SDevice::getNetWorkType(), "2g");
}
