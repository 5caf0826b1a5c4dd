// The device readers over installed device profiles, and the reachability flags as network
// statuses.
#include <gtest/gtest.h>

#include "RiskTestSupport.h"
#include "platform/system/Reachability.h"
#include "risk/collector/ASSStaticInfoCollector.h"
#include "risk/readers/APSecXDeviceInfoMXXTIY.h"
#include "risk/readers/APSecXReachabilityMXXTIY.h"

namespace risktest {
namespace {

using Reader = risk::APSecXDeviceInfoMXXTIY;

class RiskReaders : public RiskTest {};

// Each case edits its own copy of the pinned profile and installs it with makeApp before its check
// runs, so a check sees only its own change.
TEST_F(RiskReaders, ProfilesAsTheReadersSeeThem) {
  struct Case {
    const char* name;
    std::function<void(sys::DeviceProfile&)> change;
    std::function<void()> check;
  };
  std::vector<Case> cases = {
      {"no SIM", [](auto& p) { p.carrier.reset(); },
       [] {
         // With no carrier the name reads "WiFi" and both codes are absent; the collector's IE8
         // carries the same "WiFi".
         EXPECT_EQ(Reader::carrierName(), std::optional<std::string>("WiFi"));
         EXPECT_FALSE(Reader::carrierNetworkCode());
         EXPECT_FALSE(Reader::carrierCountryCode());
         risk::ASSStaticInfoCollector c;
         c.generateStaticInfo(ns::Value(ns::Dictionary()));
         EXPECT_EQ(c.collectAllStaticData()["IE8"].str(), "WiFi");
       }},
      {"a SIM without a name", [](auto& p) { p.carrier->name.reset(); },
       [] { EXPECT_FALSE(Reader::carrierName()); }},
      {"no sensors",
       [](auto& p) { p.hasAccelerometer = p.hasGyro = p.hasMagnetometer = false; },
       [] { EXPECT_EQ(Reader::sensorList(), std::optional<std::string>("Sensors")); }},
      {"a simulator", [](auto& p) { p.machine = "x86_64"; },
       [] {
         EXPECT_TRUE(Reader::isSimulator());
         risk::ASSStaticInfoCollector c;
         c.generateStaticInfo(ns::Value(ns::Dictionary()));
         EXPECT_EQ(c.collectAllStaticData()["IE3"].str(), "1");
       }},
      {"an old simulator", [](auto& p) { p.machine = "i386"; }, [] { EXPECT_TRUE(Reader::isSimulator()); }},
      {"a phone", [](auto&) {}, [] { EXPECT_FALSE(Reader::isSimulator()); }},
      {"boot time", [](auto& p) { p.bootTime = 1767000000; },
       [] {
         // Printed with six decimals; uptime is the manual clock minus boot time, 1767225600 −
         // 1767000000 = 225600.
         EXPECT_EQ(Reader::bootTime(), std::optional<std::string>("1767000000.000000"));
         // The manual clock starts at 1767225600.
         EXPECT_EQ(Reader::uptimeSeconds(), std::optional<std::string>("225600.000000"));
       }},
      {"memory and processors", [](auto& p) { p.memorySize = 3ull << 30; p.cpuCount = 6; },
       [] {
         // 3 << 30 is 3221225472 bytes.
         EXPECT_EQ(Reader::physicalMemorySize(), 3ull << 30);
         EXPECT_EQ(Reader::cpuCount(), 6);
       }},
      {"no Wi-Fi", [](auto& p) { p.wifi.reset(); },
       [] {
         risk::ASSStaticInfoCollector c;
         // With no Wi-Fi the collector gives an empty string, while the reader gives no value at
         // all.
         EXPECT_EQ(c.currentBSSID(), "");
         EXPECT_FALSE(Reader::wifiBSSID());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sys::DeviceProfile profile = sys::DeviceProfile::pinned();
    c.change(profile);
    makeApp(profile);
    c.check();
  }
}

TEST_F(RiskReaders, FlagsAsNetworkStatuses) {
  using namespace sc;
  const ReachabilityFlags R = kSCNetworkReachabilityFlagsReachable, C = kSCNetworkReachabilityFlagsConnectionRequired,
                          D = kSCNetworkReachabilityFlagsConnectionOnDemand,
                          T = kSCNetworkReachabilityFlagsTransientConnection, W = kSCNetworkReachabilityFlagsIsWWAN,
                          I = kSCNetworkReachabilityFlagsInterventionRequired;
  struct Case {
    const char* name;
    ReachabilityFlags flags;
    bool radio;  // the device reports a radio technology (LTE on the pinned device)
    int status;
  };
  // Per the cases: reachable alone gives 1; a required connection gives 0 unless on-demand is set
  // and no intervention is required. Cellular gives 3 while the radio is known; with no radio it
  // gives 2, then 4 when transient and 5 when transient with a connection required.
  std::vector<Case> cases = {
      {"not reachable", C, true, 0},
      {"reachable", R, true, 1},
      {"reachable, connection required, no on-demand", R | C, true, 0},
      {"reachable, connection required, on demand", R | C | D, true, 1},
      {"on demand but intervention required", R | C | D | I, true, 0},
      {"cellular with LTE", R | W, true, 3},
      {"cellular, no radio, not transient", R | W, false, 2},
      {"cellular, no radio, transient, connection required", R | W | T | C, false, 5},
      {"cellular, no radio, transient", R | W | T, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sys::DeviceProfile profile = sys::DeviceProfile::pinned();
    // Clearing radioAccessTechnology is what the radio column's false stands for.
    if (!c.radio) profile.radioAccessTechnology.reset();
    makeApp(profile);
    EXPECT_EQ(risk::APSecXReachabilityMXXTIY::networkStatusForFlags(c.flags), c.status);
  }
  // Of these two inputs, only the one with both the reachable and the direct flag gives 1;
  // reachable alone gives 0.
  EXPECT_EQ(risk::APSecXReachabilityMXXTIY::localWiFiStatusForFlags(R | kSCNetworkReachabilityFlagsIsDirect), 1);
  EXPECT_EQ(risk::APSecXReachabilityMXXTIY::localWiFiStatusForFlags(R), 0);
}

}  // namespace
}  // namespace risktest
