/*
 * Tests for DeviceProfile: the built-in pinned profile, reading a profile from JSON text or a
 * file, and installing one as the current profile. Each test runs inside its own temporary
 * directory, which SetUp makes the sandbox's container and device roots, so files written by the
 * code under test land there. Failed parses are checked for an error in DeviceProfileErrorDomain
 * whose text names the offending key. TearDown puts the pinned profile back, so no test inherits
 * another's installed profile.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/DeviceProfile.h"

using namespace sys;

namespace {

// Copies the characters into bytes with no terminating NUL, which is the form fromJSON and
// writeAtomically take.
ns::Bytes text(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }

class DeviceProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable and the
    // directory name is unique to this run.
    char tmpl[] = "/tmp/profile-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    // The container and device roots are separate subdirectories, so per-app files and device-wide
    // files end up in different places under the temporary root.
    ns::Sandbox::configure(root + "/container", root + "/device");
  }
  void TearDown() override {
    // setCurrent also tells observers and publishes languages, so restoring here keeps later tests
    // starting from the pinned values.
    DeviceProfile::setCurrent(DeviceProfile::pinned());
    std::filesystem::remove_all(root);
  }
  std::string root;
};

TEST_F(DeviceProfileTest, PinnedProfileDescribesAnIPhone) {
  DeviceProfile p = DeviceProfile::pinned();
  EXPECT_EQ(p.machine, "iPhone10,3");
  EXPECT_EQ(p.systemName, "iOS");
  EXPECT_EQ(p.systemVersion, "12.4");
  EXPECT_EQ(p.idiom, Idiom::Phone);
  EXPECT_EQ(p.screenWidth, 375);
  EXPECT_EQ(p.screenHeight, 812);
  EXPECT_EQ(p.screenScale, 3);
  EXPECT_EQ(p.preferredLanguages, (std::vector<std::string>{"zh-Hans-CN", "en"}));
  ASSERT_TRUE(p.carrier);
  EXPECT_EQ(p.carrier->mobileCountryCode, "460");
  EXPECT_EQ(p.radioAccessTechnology, "CTRadioAccessTechnologyLTE");
  // Two calls must compare equal, so the pinned profile carries no per-call randomness.
  EXPECT_EQ(DeviceProfile::pinned(), DeviceProfile::pinned());
}

TEST_F(DeviceProfileTest, JSONOverridesOnlyWhatItNames) {
  // Explicit nulls clear optional members, and nested objects such as screen, battery and sensors
  // set only the fields they list.
  auto p = DeviceProfile::fromJSON(text(R"({
    "machine": "iPad7,5", "idiom": "pad", "systemVersion": "11.2",
    "screen": {"width": 768, "height": 1024, "scale": 2},
    "carrier": null, "radioAccessTechnology": null, "wifi": {"ssid": "Lab", "bssid": "1:2:3:4:5:6"},
    "advertisingTrackingEnabled": false, "cpuCount": 6, "memorySize": 3000000000,
    "preferredLanguages": ["en-US", "zh-Hant-TW"], "primaryInterface": "lo",
    "battery": {"level": 0.25, "state": 2}, "sensors": {"gyro": false}
  })"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->machine, "iPad7,5");
  EXPECT_EQ(p->idiom, Idiom::Pad);
  EXPECT_EQ(p->systemVersion, "11.2");
  EXPECT_EQ(p->screenWidth, 768);
  EXPECT_EQ(p->screenScale, 2);
  EXPECT_FALSE(p->carrier);
  EXPECT_FALSE(p->radioAccessTechnology);
  EXPECT_EQ(p->wifi, (WiFiInfo{"Lab", "1:2:3:4:5:6"}));
  EXPECT_FALSE(p->advertisingTrackingEnabled);
  EXPECT_EQ(p->cpuCount, 6);
  EXPECT_EQ(p->memorySize, 3000000000ull);
  EXPECT_EQ(p->preferredLanguages, (std::vector<std::string>{"en-US", "zh-Hant-TW"}));
  EXPECT_FLOAT_EQ(p->batteryLevel, 0.25f);
  EXPECT_EQ(p->batteryState, 2);
  EXPECT_FALSE(p->hasGyro);
  // The sensors object names only gyro, so the accelerometer keeps its default of true.
  EXPECT_TRUE(p->hasAccelerometer);
  // Untouched members keep the pinned values.
  EXPECT_EQ(p->osBuild, DeviceProfile::pinned().osBuild);
  EXPECT_EQ(p->timeZone, "Asia/Shanghai");
}

TEST_F(DeviceProfileTest, MistakesInTheJSONAreErrorsNotCrashes) {
  struct Case {
    const char* json;
    const char* fragment;
  };
  // Each case pairs bad input with a fragment that must appear in the message: wrong top-level
  // type, truncated text, wrong value types, an out-of-range scale, and unknown keys at the top
  // level or nested.
  for (auto c : {Case{"[1]", "object"}, Case{"{", "Invalid device profile"}, Case{R"({"machine": 5})", "machine"},
                 Case{R"({"idiom": "watch"})", "idiom"}, Case{R"({"screen": {"scale": 9}})", "screen.scale"},
                 Case{R"({"screen": {"depth": 1}})", "screen.depth"}, Case{R"({"modle": "x"})", "modle"},
                 Case{R"({"carrier": {"name": 1}})", "carrier.name"}, Case{R"({"cpuCount": 1.5})", "cpuCount"},
                 Case{R"({"preferredLanguages": ["en", 2]})", "preferredLanguages"},
                 Case{R"({"advertisingTrackingEnabled": 1})", "advertisingTrackingEnabled"}}) {
    SCOPED_TRACE(c.json);
    ns::ErrorRef error;
    EXPECT_FALSE(DeviceProfile::fromJSON(text(c.json), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), DeviceProfileErrorDomain);
    EXPECT_NE(error->localizedDescription().find(c.fragment), std::string::npos) << error->localizedDescription();
  }
  ns::ErrorRef error;
  // A missing file also fails with an error; its domain is not checked here.
  EXPECT_FALSE(DeviceProfile::fromFile(root + "/missing.json", &error));
  EXPECT_TRUE(error);
}

// The values are counted before the text is parsed, so a profile of a million zeros costs no more
// than its bytes.
TEST_F(DeviceProfileTest, AProfileOfMoreJSONValuesThanTheLimitIsRefusedUnparsed) {
  std::string json = R"({"model": "iPhone", "preferredLanguages": [)";
  // The zeros alone reach the limit. The outer object, the "iPhone" string and the array itself
  // push the count past it, so the profile is refused.
  for (std::size_t i = 0; i < DeviceProfile::kMaxJSONValues; ++i) json += i ? ",0" : "0";
  json += "]}";
  ns::ErrorRef error;
  EXPECT_FALSE(DeviceProfile::fromJSON(text(json), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), DeviceProfileErrorDomain);
  EXPECT_NE(error->localizedDescription().find("more than " + std::to_string(DeviceProfile::kMaxJSONValues) +
                                               " JSON values"),
            std::string::npos)
      << error->localizedDescription();
}

TEST_F(DeviceProfileTest, OnlyScreensThatCanBeDrawnAreRead) {
  struct Case {
    double width, height, scale;
    bool read;
  };
  // The limits are taken in device pixels, that is points times scale. For example, 4097 x 4096 at
  // scale 1 gives 16781312 pixels, just over 16777216. 8192 x 2048 gives exactly 16777216 and is
  // accepted. 1024 x 1366 at 2 gives 2048 x 2732.
  for (auto c : {Case{20000, 20000, 4, false},  // 80000 px a side
                 Case{2731, 100, 3, false},     // 8193 px wide
                 Case{100, 8193, 1, false},     // 8193 px high
                 Case{4097, 4096, 1, false},    // one row past 4096 x 4096 pixels
                 Case{2000, 3000, 2.5, false},  // 5000 x 7500 px
                 Case{8192, 2048, 1, true},     // the longest side, at the pixel limit
                 Case{1024, 1366, 2, true},     // the largest tablet
                 Case{375, 812, 3, true}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.scale);
    auto json = ns::jsonString(ns::Dictionary{
        {"screen", ns::Dictionary{{"width", c.width}, {"height", c.height}, {"scale", c.scale}}}});
    ns::ErrorRef error;
    // json is a string, so it goes through c_str to reach text's std::string parameter.
    auto p = DeviceProfile::fromJSON(text(json.c_str()), &error);
    EXPECT_EQ(p.has_value(), c.read);
    if (c.read) {
      ASSERT_TRUE(p);
      // An accepted screen must also pass the same check that the profile exposes.
      EXPECT_TRUE(p->screenIsDrawable());
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("screen must be at most 8192 pixels a side and 16777216 pixels"),
              std::string::npos)
        << error->localizedDescription();
  }
}

TEST_F(DeviceProfileTest, DictionaryFormReadsBackEqual) {
  DeviceProfile p;
  // The carrier's name is left empty and wifi is removed, so the round trip covers optional
  // members that are missing as well as ones that are present.
  p.carrier = CarrierInfo{std::nullopt, "310", "260", "us", false};
  p.wifi.reset();
  p.macAddress = "02:00:00:00:00:01";
  p.cpuFrequency = 2390000000;
  p.trustAnchors = {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"};
  auto json = ns::JSONSerialization::dataWithJSONObject(ns::Value(p.toDictionary()));
  // The profile goes through its dictionary form and serialised JSON, then back through fromJSON.
  // Every member must come back equal, including defaults that were never set.
  auto back = DeviceProfile::fromJSON(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
}

TEST_F(DeviceProfileTest, TrustAnchorsAreTextOrFilesBesideTheProfile) {
  std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  ns::FileManager::writeAtomically(root + "/ca.pem", text(pem));
  ns::FileManager::writeAtomically(root + "/profile.json",
                                   text(R"({"trustAnchors": ["ca.pem", "-----BEGIN CERTIFICATE-----\nX\n-----END CERTIFICATE-----\n", "gone.pem"]})"));
  auto p = DeviceProfile::fromFile(root + "/profile.json");
  ASSERT_TRUE(p);
  // Relative names are stored resolved against the profile file's directory.
  EXPECT_EQ(p->trustAnchors[0], root + "/ca.pem");
  // Inline entries are returned as they are, and files are read. An unreadable file is dropped
  // rather than failing the call.
  auto pems = p->trustAnchorPEMs();
  ASSERT_EQ(pems.size(), 2u);  // the missing file is skipped
  EXPECT_EQ(pems[0], pem);
  EXPECT_EQ(pems[1].rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
}

TEST_F(DeviceProfileTest, InstallingAProfilePublishesLanguagesAndTellsObservers) {
  int calls = 0;
  int token = DeviceProfile::addObserver([&] { ++calls; });
  DeviceProfile p;
  p.machine = "iPhone11,2";
  p.preferredLanguages = {"en-GB", "fr"};
  p.localeIdentifier = "en_GB";
  DeviceProfile::setCurrent(p);
  // The observer is removed only after setCurrent, so the count shows exactly one notification per
  // install.
  DeviceProfile::removeObserver(token);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(DeviceProfile::current()->machine, "iPhone11,2");
  auto defaults = ns::UserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->stringArrayForKey("AppleLanguages"), (std::vector<std::string>{"en-GB", "fr"}));
  EXPECT_EQ(defaults->stringForKey("AppleLocale"), "en_GB");
  // The published languages live in the global domain, not in the app's file.
  EXPECT_FALSE(defaults->persistentDomain().contains(ns::Value("AppleLanguages")));
}

}  // namespace
