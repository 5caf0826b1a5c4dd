// The identifier's raw bytes, text and packed form, computed from fixed inputs and compared with
// values worked out independently of this code; the small utilities; the configurable keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "dvid/DVIDHelper.h"
#include "dvid/DVIDMain.h"
#include "dvid/DVIDSettings.h"
#include "dvid/DVIDUtils.h"
#include "platform/security/Cryptor.h"
#include "platform/security/Hex.h"
#include "platform/system/DeviceProfile.h"
#include "support/platform/AppHarness.h"

namespace {

using namespace dvid;

const char* kUUID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

class DVIDFormatTest : public ::testing::Test {
 protected:
  explicit DVIDFormatTest(ns::Dictionary info = ns::Dictionary()) {
    testing::AppHarness::Options options;
    options.info = info;
    app_ = std::make_unique<testing::AppHarness>(options);
  }
  void TearDown() override {
    DVIDBaseUtils::setRandomSource(nullptr);
    DVIDMain::setUUIDSource(nullptr);
  }
  // Fixed time, random number and UUID for generation.
  void fixInputs() {
    app_->clock()->setWallTime(1767225600.75);
    DVIDBaseUtils::setRandomSource([] { return 0xDEADBEEFu; });
    DVIDMain::setUUIDSource([] { return std::optional<std::string>(kUUID); });
  }
  std::unique_ptr<testing::AppHarness> app_;
};

TEST_F(DVIDFormatTest, TextHash) {
  struct Case {
    std::optional<std::string> text;
    std::int32_t hash;
  };
  const Case cases[] = {
      {"abc", 96354},
      {std::nullopt, 0},
      {"", 0},
      {kUUID, 1171620668},
      {"polygenelubricants", INT32_MIN},  // wraps to the smallest value
      {"iPhone10,3", 1814780907},
  };
  for (const auto& c : cases) EXPECT_EQ(DVIDStringUtils::hashCode(c.text), c.hash) << c.text.value_or("(nil)");
  // Bytes are signed: one byte 0xC3 of "é" counts as -61, and only as many bytes as UTF-16 units.
  EXPECT_EQ(DVIDStringUtils::hashCode("\xC3\xA9"), -61);
  EXPECT_TRUE(DVIDStringUtils::isEmpty(std::nullopt));
  EXPECT_TRUE(DVIDStringUtils::isEmpty(""));
  EXPECT_FALSE(DVIDStringUtils::isEmpty(" "));
}

TEST_F(DVIDFormatTest, IntegerBytes) {
  EXPECT_EQ(DVIDIntUtils::bytes(1), (ns::Bytes{0, 0, 0, 1}));
  EXPECT_EQ(DVIDIntUtils::bytes(0xA1B2C3D4), (ns::Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(DVIDIntUtils::positive(-5), 5);
  EXPECT_EQ(DVIDIntUtils::positive(7), 7);
  EXPECT_EQ(DVIDIntUtils::positive(INT32_MIN), INT32_MIN);
}

TEST_F(DVIDFormatTest, LineBreakingBase64) {
  EXPECT_FALSE(DVIDTypeConvert::NSData2Base64({}));
  std::string t18 = DVIDTypeConvert::NSData2Base64(ns::Bytes(18, 0xAB)).value();
  EXPECT_EQ(t18.size(), 24u);
  EXPECT_EQ(t18.find_first_of("=\r\n"), std::string::npos);
  EXPECT_EQ(DVIDTypeConvert::NSData2Base64(ns::Bytes{'f', 'o', 'o', 'b'}).value(), "Zm9vYg==");

  struct Case {
    std::size_t length;
    std::vector<std::size_t> breaksAt;  // offsets of "\r\n"
    std::size_t size;
  };
  const Case cases[] = {{48, {}, 64}, {49, {64}, 70}, {96, {64}, 130}, {97, {64, 130}, 136}};
  for (const auto& c : cases) {
    ns::Bytes data(c.length);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::size_t outLength = 0;
    MallocedText raw = DVIDTypeConvert::newBase64Encode(data.data(), data.size(), true, &outLength);
    ASSERT_TRUE(raw);
    std::string text(raw.get());
    EXPECT_EQ(text.size(), outLength);
    EXPECT_EQ(text.size(), c.size) << c.length;
    std::vector<std::size_t> breaks;
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) breaks.push_back(p);
    EXPECT_EQ(breaks, c.breaksAt) << c.length;
    // Without line breaks, the same characters.
    std::size_t plainLength = 0;
    MallocedText plain = DVIDTypeConvert::newBase64Encode(data.data(), data.size(), false, &plainLength);
    std::string joined = text;
    for (auto p = joined.find("\r\n"); p != std::string::npos; p = joined.find("\r\n")) joined.erase(p, 2);
    EXPECT_EQ(std::string(plain.get(), plainLength), joined);
  }
}

TEST_F(DVIDFormatTest, RandomFallbackIdentifier) {
  const std::uint32_t values[] = {1, 2, 0xFFFFFFFF, 0x01020304};
  int call = 0;
  DVIDBaseUtils::setRandomSource([&] { return values[call++ % 4]; });
  // Little-endian words, each reduced modulo 4294967295 (so FFFFFFFF becomes 0).
  EXPECT_EQ(DVIDBaseUtils::uniqueID(), "AQAAAAIAAAAAAAAABAMCAQ==");
  // A platform without UUIDs falls back to it.
  DVIDMain::setUUIDSource([] { return std::optional<std::string>(); });
  EXPECT_EQ(DVIDMain::uniqueGlobalDeviceIdentifier(), "AQAAAAIAAAAAAAAABAMCAQ==");
  DVIDMain::setUUIDSource(nullptr);
  std::string uuid = DVIDMain::uniqueGlobalDeviceIdentifier();
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid, [&] {
    std::string upper = uuid;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper;
  }());
}

TEST_F(DVIDFormatTest, GenerationFromFixedInputs) {
  fixInputs();
  ns::Bytes raw = DVIDMain::generateDvid();
  // time 0x6955B900 (truncated), random 0xDEADBEEF, version 3, 0, hash of the UUID, hash of the
  // HMAC text "QqrWdwsn0XxwtSlHTsBOxo31Jow=".
  EXPECT_EQ(cc::hexString(raw), "6955b900deadbeef030045d5833c9ecdd441");
  EXPECT_EQ(DVIDTypeConvert::NSData2Base64(raw).value(), "aVW5AN6tvu8DAEXVgzyezdRB");
  EXPECT_EQ(DVIDBaseUtils::hmacBase64Value(ns::Bytes(raw.begin(), raw.begin() + 14), DVIDSettings::builtInHMACKey()),
            "QqrWdwsn0XxwtSlHTsBOxo31Jow=");
}

TEST_F(DVIDFormatTest, RandomPartIsNeverAllOnes) {
  fixInputs();
  DVIDBaseUtils::setRandomSource([] { return 0xFFFFFFFFu; });
  for (int i = 0; i < 3; ++i) {
    ns::Bytes raw = DVIDMain::generateDvid();
    ASSERT_EQ(raw.size(), 18u);
    EXPECT_EQ(ns::Bytes(raw.begin() + 4, raw.begin() + 8), (ns::Bytes{0, 0, 0, 0}));
    EXPECT_EQ(raw[8], 3);
    EXPECT_EQ(raw[9], 0);
  }
  // With the platform's sources every identifier still has the version bytes.
  DVIDBaseUtils::setRandomSource(nullptr);
  DVIDMain::setUUIDSource(nullptr);
  ns::Bytes a = DVIDMain::generateDvid(), b = DVIDMain::generateDvid();
  EXPECT_NE(a, b);
  EXPECT_EQ(a[8], 3);
  EXPECT_EQ(b[9], 0);
}

TEST_F(DVIDFormatTest, PackingWithTheBuiltInKey) {
  fixInputs();
  ns::Bytes raw = DVIDMain::generateDvid();
  DVIDHelper helper;
  // The key text is the line-breaking base64 of the key material; its first 16 bytes are the key.
  EXPECT_EQ(helper.mAESKey().substr(0, 16), "NHBGVHpNUENQTFhp");
  EXPECT_NE(helper.mAESKey().find("\r\n"), std::string::npos);
  EXPECT_EQ(DVIDAES::keyBytes(helper.mAESKey()), ns::Bytes(helper.mAESKey().begin(), helper.mAESKey().begin() + 16));

  auto packed = helper.pack(raw);
  ASSERT_TRUE(packed);
  // AES-128-ECB of (hash of "iPhone10,3") + raw, worked out with another AES implementation.
  EXPECT_EQ(cc::hexString(*packed), "8d8784c36019a3f90696d2e67ff8177c8b97e226fa5a83500ee602c216a4a9fe");
  EXPECT_EQ(helper.dePack(*packed), raw);
}

TEST_F(DVIDFormatTest, UnpackingRefusesForeignValues) {
  fixInputs();
  ns::Bytes raw = DVIDMain::generateDvid();
  DVIDHelper helper;
  ns::Bytes packed = helper.pack(raw).value();

  ns::Bytes shorter(packed.begin(), packed.end() - 1), longer = packed;
  longer.push_back(0);
  ns::Bytes flipped = packed;
  flipped[31] ^= 1;
  ns::Bytes plain23 = ns::Bytes(23, 1);
  ns::Bytes wrongLength = DVIDAES::AES256EncryptWithKey(plain23, helper.mAESKey()).value();
  EXPECT_FALSE(helper.dePack(shorter));
  EXPECT_FALSE(helper.dePack(longer));
  EXPECT_FALSE(helper.dePack(flipped));
  EXPECT_FALSE(helper.dePack(wrongLength));
  EXPECT_FALSE(helper.dePack({}));
  EXPECT_FALSE(DVIDHelper("other material").dePack(packed));

  // Made on another model: refused here; a zero model hash is accepted everywhere.
  sys::DeviceProfile other = sys::DeviceProfile::pinned();
  other.machine = "iPad7,5";
  sys::DeviceProfile::setCurrent(other);
  EXPECT_FALSE(helper.dePack(packed));
  ns::Bytes zeroModel(4 + raw.size(), 0);
  std::copy(raw.begin(), raw.end(), zeroModel.begin() + 4);
  ns::Bytes anyModel = DVIDAES::AES256EncryptWithKey(zeroModel, helper.mAESKey()).value();
  EXPECT_EQ(helper.dePack(anyModel), raw);
  sys::DeviceProfile::setCurrent(sys::DeviceProfile::pinned());
  EXPECT_EQ(helper.dePack(anyModel), raw);
  EXPECT_EQ(helper.dePack(packed), raw);
}

TEST_F(DVIDFormatTest, AESKeyTextCopyRule) {
  // At most 32 bytes are copied and the copy stops at a zero byte; only 16 are used.
  EXPECT_EQ(DVIDAES::keyBytes("short"), (ns::Bytes{'s', 'h', 'o', 'r', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(DVIDAES::keyBytes(std::string("ab\0cd", 5)), (ns::Bytes{'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(DVIDAES::keyBytes(std::string(100, 'k')), ns::Bytes(16, 'k'));
  auto sealed = DVIDAES::AES256EncryptWithKey(ns::Bytes{1, 2, 3}, "k");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 16u);
  EXPECT_EQ(DVIDAES::AES256DecryptWithKey(*sealed, "k"), (ns::Bytes{1, 2, 3}));
  EXPECT_FALSE(DVIDAES::AES256DecryptWithKey(ns::Bytes(15, 0), "k"));
}

TEST_F(DVIDFormatTest, ModelText) {
  EXPECT_EQ(DVIDBaseUtils::platform(), "iPhone10,3");
}

// An app whose configuration sets its own keys.
class DVIDConfiguredKeysTest : public DVIDFormatTest {
 protected:
  DVIDConfiguredKeysTest()
      : DVIDFormatTest(ns::Dictionary{{DVIDSettings::kInfoDictionaryKey,
                                       ns::Dictionary{{DVIDSettings::kHMACKey, "deployment-key"},
                                                      {DVIDSettings::kAESKeyMaterial, "material of this deployment"}}}}) {}
};

TEST_F(DVIDConfiguredKeysTest, KeysComeFromTheAppsConfiguration) {
  EXPECT_EQ(DVIDSettings::hmacKey(), "deployment-key");
  EXPECT_EQ(DVIDSettings::aesKeyMaterial(), "material of this deployment");
  fixInputs();
  ns::Bytes raw = DVIDMain::generateDvid();
  // Only the check hash depends on the key.
  EXPECT_EQ(cc::hexString(raw), "6955b900deadbeef030045d5833c947f2110");
  DVIDHelper configured;
  DVIDHelper builtIn(DVIDSettings::builtInAESKeyMaterial());
  ns::Bytes packed = configured.pack(raw).value();
  EXPECT_EQ(configured.dePack(packed), raw);
  EXPECT_FALSE(builtIn.dePack(packed));
}

class DVIDSettingsFallbackTest : public DVIDFormatTest {
 protected:
  DVIDSettingsFallbackTest()
      : DVIDFormatTest(ns::Dictionary{{DVIDSettings::kInfoDictionaryKey,
                                       ns::Dictionary{{DVIDSettings::kHMACKey, ""},
                                                      {DVIDSettings::kAESKeyMaterial, 42},
                                                      {DVIDSettings::kAidServerURL, "http://plain.example/"}}}}) {}
};

TEST_F(DVIDSettingsFallbackTest, EmptyOrWrongValuesGiveTheBuiltInOnes) {
  EXPECT_EQ(DVIDSettings::hmacKey(), DVIDSettings::builtInHMACKey());
  EXPECT_EQ(DVIDSettings::aesKeyMaterial(), DVIDSettings::builtInAESKeyMaterial());
  // Only https is used for the aid server.
  EXPECT_FALSE(DVIDSettings::aidServerURL());
}

}  // namespace
