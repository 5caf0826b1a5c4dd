// What the risk-control SDK keeps: encrypted items that outlive a launch and open with the plain
// cipher, the random identifier's sources in order, the older storage it still reads, and what
// unreadable items read as.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "RiskTestSupport.h"
#include "platform/foundation/Sandbox.h"
#include "risk/ASSSecurityBase64Codec.h"
#include "risk/storage/APSecXLocalStorage.h"
#include "risk/storage/APSecXRLKeychain.h"
#include "risk/storage/APSecXRLKeychainQuery.h"
#include "risk/storage/ASSCommonUtils.h"
#include "risk/storage/ASSStorageAccesser.h"
#include "risk/token/ASSSettingModel.h"

namespace risktest {
namespace {

using risk::APSecXLocalStorage;
using risk::ASSStorageAccesser;
namespace fs = std::filesystem;

class RiskStorage : public RiskTest {
 protected:
  // The older storage's form: web-safe base64 of the cipher text.
  static std::string olderForm(const std::string& json) {
    auto sealed = independentAES(true, "Kp7]wQ2(rt&Zb8>v", ns::Bytes(json.begin(), json.end()));
    return *risk::ASSSecurityBase64Codec::stringByWebSafeEncodingData(*sealed, true);
  }
  static fs::path olderFile() { return fs::path(ns::Sandbox::documentsDirectory()) / risk::kASSPreviousFile; }
};

TEST_F(RiskStorage, ItemsOpenWithThePlainCipherAndOutliveALaunch) {
  risk::ASSStorageModel model;
  model.apdid = "A1";
  model.staticInfoHash = "H1";
  model.localToken = "T1";
  model.timeStamp = "99";
  ASSStorageAccesser::saveStorageModel(model);
  ASSStorageAccesser::saveTrustData(std::string("trusted"));

  // Stored under the SDK's service, as base64 of AES-128-CBC (zero IV) with the first 16 key bytes.
  auto raw = risk::APSecXRLKeychain::passwordForService(risk::kAPSecXLocalStorageService, risk::kASSStorageKey);
  ASSERT_TRUE(raw);
  EXPECT_EQ(openLikeTheSDK(*raw), std::optional<std::string>(
                                       R"({"apdid":"A1","statichash":"H1","token":"T1","time":"99"})"));

  app->relaunch();
  auto loaded = ASSStorageAccesser::loadStorageModelFromKeychain();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->apdid, std::optional<std::string>("A1"));
  EXPECT_EQ(loaded->staticInfoHash, std::optional<std::string>("H1"));
  EXPECT_EQ(loaded->localToken, std::optional<std::string>("T1"));
  EXPECT_EQ(loaded->timeStamp, std::optional<std::string>("99"));
  EXPECT_EQ(ASSStorageAccesser::loadTrustData(), std::optional<std::string>("trusted"));
}

TEST_F(RiskStorage, TheRandomIdentifierComesFromItsSourcesInOrder) {
  // A fresh device: a new upper-case UUID, kept under "ranstr", the same on every launch.
  std::string fresh = ASSStorageAccesser::getRandomizedID();
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_EQ(fresh, [&] {
    std::string upper = fresh;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }());
  app->relaunch();
  EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), fresh);

  // The older file wins over "ranstr" and is copied into "apdidc"; the file stays as it was.
  std::string fileText = olderForm(R"({"apdidc":"FROM-FILE"})");
  std::ofstream(olderFile()) << fileText;
  char before[4096];
  ASSERT_TRUE(::getcwd(before, sizeof before));
  EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), "FROM-FILE");
  char after[4096];
  ASSERT_TRUE(::getcwd(after, sizeof after));
  EXPECT_STREQ(before, after) << "reading the older file must not move the working directory";
  EXPECT_EQ(ASSStorageAccesser::loadApdidc(), std::optional<std::string>("FROM-FILE"));
  std::ifstream in(olderFile());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), fileText);

  // The "apdidc" item wins over the file.
  ASSStorageAccesser::saveApdidc("FROM-ITEM");
  EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), "FROM-ITEM");
}

TEST_F(RiskStorage, TheOlderKeychainItemGivesThePreviousDeviceId) {
  EXPECT_FALSE(ASSStorageAccesser::loadPreviousApdid());
  risk::APSecXRLKeychain::setPassword(olderForm(R"({"apdid":{"value":"OLD-APDID"}})"), risk::kASSPreviousService,
                                      risk::kASSPreviousAccount);
  EXPECT_EQ(ASSStorageAccesser::loadPreviousApdid(), std::optional<std::string>("OLD-APDID"));
}

TEST_F(RiskStorage, UnreadableItemsReadAsAbsent) {
  struct Case {
    const char* name;
    std::string stored;
  };
  std::vector<Case> cases = {
      {"not base64", "%%%"},
      {"not the cipher", *risk::ASSCommonUtils::encodeBase64(ns::Bytes(16, 7))},
      {"not JSON", sealLikeTheSDK("apdid=1")},
      {"JSON of the wrong shape", sealLikeTheSDK("[1,2]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APSecXLocalStorage::saveStringToKeychain(risk::kASSLastLoginTimeKey, c.stored);
    APSecXLocalStorage::saveStringToKeychain(risk::kASSStorageKey, c.stored);
    APSecXLocalStorage::saveStringToKeychain(risk::kASSConfigKey, c.stored);
    risk::APSecXRLKeychain::setPassword(c.stored, risk::kASSPreviousService, risk::kASSPreviousAccount);
    if (std::string(c.name).rfind("not JSON", 0) == 0 || std::string(c.name).rfind("JSON", 0) == 0) {
      // Text that opens but does not parse: a model with nothing in it.
      auto model = ASSStorageAccesser::loadStorageModelFromKeychain();
      ASSERT_TRUE(model);
      EXPECT_FALSE(model->apdid);
    } else {
      EXPECT_FALSE(ASSStorageAccesser::loadStorageModelFromKeychain());
      EXPECT_FALSE(ASSStorageAccesser::loadLastLoginTime());
    }
    EXPECT_FALSE(ASSStorageAccesser::loadPreviousApdid());
    // A manager still starts on such a device.
    auto manager = freshManager();
    EXPECT_EQ(manager->getTokenResult()->clientKey.size(), 36u);
  }
}

TEST_F(RiskStorage, EmptyValuesAreNeverSavedAndKeychainErrorsAreNamed) {
  EXPECT_EQ(APSecXLocalStorage::saveStringToKeychain("k", ""), 0u);
  EXPECT_FALSE(APSecXLocalStorage::loadStringFromKeychain("k"));
  EXPECT_EQ(APSecXLocalStorage::saveStringToKeychain("k", "v1"), 2u);
  EXPECT_EQ(APSecXLocalStorage::loadStringFromKeychain("k"), std::optional<std::string>("v1"));

  ns::ErrorRef error;
  EXPECT_FALSE(APSecXLocalStorage::loadStringFromKeychain("missing", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "com.apay.apsecx.rlkeychain");
  EXPECT_EQ(error->code(), -25300);
  EXPECT_EQ(error->localizedDescription(), "errSecItemNotFound");
  risk::APSecXRLKeychainQuery noAccount;
  noAccount.service = "s";
  EXPECT_FALSE(noAccount.fetch(&error));
  EXPECT_EQ(error->code(), -1001);
  EXPECT_EQ(error->localizedDescription(), "RLKeychainErrorBadArguments");
  EXPECT_FALSE(risk::APSecXRLKeychainQuery::errorWithCode(0));
  EXPECT_EQ(risk::APSecXRLKeychainQuery::errorWithCode(-12345)->localizedDescription(), "errSecDefault");
}

TEST_F(RiskStorage, TheKeyTextIsASettingWithTheSameDefault) {
  EXPECT_EQ(risk::ASSCommonUtils::storageKeyText(), risk::kASSDefaultStorageKeyText);
  auto sealed = risk::ASSCommonUtils::encryptWithAESandBASE64("hello");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(openLikeTheSDK(*sealed), std::optional<std::string>("hello"));
  // Another key text from the app's Info.plist: what the default sealed no longer opens.
  testing::AppHarness::Options options;
  options.info = ns::Dictionary{{risk::kASSStorageKeyTextSetting, "0123456789abcdefXYZ"}};
  app.reset();
  app = std::make_unique<testing::AppHarness>(options);
  EXPECT_FALSE(risk::ASSCommonUtils::decryptStringWithBASE64andAES(*sealed));
  auto other = risk::ASSCommonUtils::encryptWithAESandBASE64("hello");
  auto decoded = risk::ASSSecurityBase64Codec::decodeString(*other);
  EXPECT_EQ(independentAES(false, "0123456789abcdef", *decoded), std::optional<ns::Bytes>(ns::Bytes{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(RiskStorage, EachStoreIsReadOnlyWithinWhatTheSDKWrites) {
  // Each store with what its writer puts there, read back; then the same object with one field
  // more that holds many values, which the SDK never writes and which reads as absent.
  struct Store {
    const char* name;
    std::string json;  // the object's fields
    std::function<void(const std::string&)> put;
    std::function<std::optional<std::string>()> read;
  };
  std::vector<Store> stores = {
      {"storage model", R"("apdid":"A1","statichash":"H","token":"T","time":"9")",
       [](const std::string& j) { APSecXLocalStorage::saveStringToKeychain(risk::kASSStorageKey, sealLikeTheSDK(j)); },
       [] { return ASSStorageAccesser::loadStorageModelFromKeychain()->apdid; }},
      {"settings", R"("vkeytokenon":1,"vkeydataon":1,"loguploadon":1,"gidon":1)",
       [](const std::string& j) { APSecXLocalStorage::saveStringToKeychain(risk::kASSConfigKey, sealLikeTheSDK(j)); },
       [] {
         risk::ASSSettingModel::clearSetting();
         risk::ASSSettingModel::initializeSettings();
         return risk::ASSSettingModel::getVkeySwitchInDataMode() ? std::optional<std::string>("on") : std::nullopt;
       }},
      {"older item", R"("apdid":{"value":"OLD"})",
       [](const std::string& j) {
         risk::APSecXRLKeychain::setPassword(olderForm(j), risk::kASSPreviousService, risk::kASSPreviousAccount);
       },
       [] { return ASSStorageAccesser::loadPreviousApdid(); }},
      {"older file", R"("apdidc":"FROM-FILE")", [](const std::string& j) { std::ofstream(olderFile()) << olderForm(j); },
       [] { return ASSStorageAccesser::getApdidcFromFile(); }},
  };
  std::string manyValues = "[0";
  for (int i = 1; i < 1000; ++i) manyValues += ",0";
  manyValues += "]";
  for (const auto& store : stores) {
    SCOPED_TRACE(store.name);
    store.put("{" + store.json + "}");
    EXPECT_TRUE(store.read());
    store.put("{" + store.json + R"(,"pad":)" + manyValues + "}");
    EXPECT_FALSE(store.read());
  }
  risk::ASSSettingModel::clearSetting();
}

}  // namespace
}  // namespace risktest
