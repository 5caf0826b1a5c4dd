// The identifier core's lookup order, the shared slots' vote and claim, the public entry with its
// first-call check and fixed fallback texts, and two app containers of one device in two
// processes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dvid/DVDevice.h"
#include "dvid/DVIDBase64Codec.h"
#include "dvid/DVIDHelper.h"
#include "dvid/DVIDMain.h"
#include "dvid/DVIDPersistentConf.h"
#include "dvid/DVIDSlotUDID.h"
#include "dvid/DVIDUtils.h"
#include "platform/core/Exception.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/pasteboard/ChildProcess.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/runtime/Class.h"
#include "platform/security/Keychain.h"
#include "platform/system/DeviceProfile.h"
#include "support/platform/AppHarness.h"

namespace {

using namespace dvid;
using ui::Pasteboard;

std::string slot(int n) { return "com.DVID." + std::to_string(n); }

class DVIDLookupTest : public ::testing::Test {
 protected:
  DVIDLookupTest() { DVDevice::resetProcessState(); }
  ~DVIDLookupTest() override {
    DVDevice::resetProcessState();
    DVIDMain::setUUIDSource(nullptr);
    DVIDBaseUtils::setRandomSource(nullptr);
    sys::DeviceProfile::setCurrent(sys::DeviceProfile::pinned());
  }

  // A packed identifier as this device would store it, and its text.
  static std::pair<ns::Bytes, std::string> packedIdentifier() {
    ns::Bytes raw = DVIDMain::generateDvid();
    return {DVIDHelper().pack(raw).value(), DVIDTypeConvert::NSData2Base64(raw).value()};
  }
  static std::shared_ptr<DVIDPersistentConf> store() {
    return DVIDPersistentConf::initWithIdentifier(std::string(DVIDMain::kStoreIdentifier));
  }
  static ns::Value storedPacked() { return store()->objectForKey(DVIDMain::kStoreKey); }
  static void putInStore(const ns::Bytes& packed) {
    auto s = store();
    s->setObject(ns::Value::data(packed), DVIDMain::kStoreKey);
    s->commit();
  }
  static void putOnCorePasteboard(const ns::Value& value) {
    auto board = Pasteboard::pasteboardWithName(DVIDMain::kPasteboardName, true);
    board->setPersistent(true);
    board->setValue(value, DVIDMain::kPasteboardType);
  }
  // A slot holding another app's record.
  static void putInSlot(int n, const std::string& identifier, const std::string& appUID = "other-app") {
    auto board = Pasteboard::pasteboardWithName(slot(n), true);
    board->setPersistent(true);
    ns::Dictionary record{{"DVID", identifier}, {"DVID_appUID", appUID}, {"DVID_slot", slot(n)}};
    board->setData(*ns::KeyedArchiver::archivedDataWithRootObject(record), "com.DVID");
  }
  static ns::Dictionary slotRecord(int n) {
    return DVIDSlotUDID::_getDictFromPasteboard(Pasteboard::pasteboardWithName(slot(n), false));
  }
  static std::shared_ptr<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

  testing::AppHarness app_;
};

// ------------------------------------------------------------------------------------------------
// The core

TEST_F(DVIDLookupTest, CoreGeneratesAndStoresOnAFreshDevice) {
  auto text = DVIDMain().value();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 24u);
  ns::Value packed = storedPacked();
  ASSERT_TRUE(packed.bytes());
  EXPECT_EQ(packed.bytes()->size(), 32u);
  EXPECT_EQ(DVIDTypeConvert::NSData2Base64(DVIDHelper().dePack(*packed.bytes()).value()), text);
  // The core's pasteboard exists and is persistent, but holds nothing written by the core.
  auto board = Pasteboard::pasteboardWithName(DVIDMain::kPasteboardName, false);
  ASSERT_TRUE(board);
  EXPECT_TRUE(board->isPersistent());
  EXPECT_EQ(board->numberOfItems(), 0);
  // Cached for the process, across instances.
  putInStore(packedIdentifier().first);
  EXPECT_EQ(DVIDMain().value(), text);
}

TEST_F(DVIDLookupTest, CoreLookupOrder) {
  auto [inDefaults, defaultsText] = packedIdentifier();
  auto [inStore, storeText] = packedIdentifier();
  auto [onPasteboard, pasteboardText] = packedIdentifier();

  // User default over store; the store is not rewritten.
  defaults()->setObject(ns::Value::data(inDefaults), DVIDMain::kUserDefaultsKey);
  putInStore(inStore);
  putOnCorePasteboard(ns::Value::data(onPasteboard));
  EXPECT_EQ(DVIDMain().value(), defaultsText);
  EXPECT_EQ(*storedPacked().bytes(), inStore);

  // Store over pasteboard.
  DVIDMain::clearCache();
  defaults()->removeObjectForKey(DVIDMain::kUserDefaultsKey);
  EXPECT_EQ(DVIDMain().value(), storeText);

  // Pasteboard only: adopted and copied, as found, into the store.
  DVIDMain::clearCache();
  auto s = store();
  s->removeObjectForKey(DVIDMain::kStoreKey);
  s->commit();
  EXPECT_TRUE(storedPacked().isNil());
  EXPECT_EQ(DVIDMain().value(), pasteboardText);
  EXPECT_EQ(*storedPacked().bytes(), onPasteboard);
  // The read-only places were left as they were.
  EXPECT_EQ(Pasteboard::pasteboardWithName(DVIDMain::kPasteboardName, false)->dataForPasteboardType(DVIDMain::kPasteboardType),
            onPasteboard);
}

TEST_F(DVIDLookupTest, ValuesOfAnotherModelOrKindAreSkipped) {
  sys::DeviceProfile other = sys::DeviceProfile::pinned();
  other.machine = "iPad7,5";
  sys::DeviceProfile::setCurrent(other);
  auto [foreign, foreignText] = packedIdentifier();
  sys::DeviceProfile::setCurrent(sys::DeviceProfile::pinned());

  defaults()->setObject(ns::Value::data(foreign), DVIDMain::kUserDefaultsKey);
  putInStore(foreign);
  putOnCorePasteboard(ns::Value::data(foreign));
  auto text = DVIDMain().value();
  ASSERT_TRUE(text);
  EXPECT_NE(*text, foreignText);
  EXPECT_NE(*storedPacked().bytes(), foreign);  // replaced by the new identifier

  // A candidate that is no block of bytes counts as absent.
  DVIDMain::clearCache();
  auto [good, goodText] = packedIdentifier();
  putInStore(good);
  defaults()->setObject("not data", DVIDMain::kUserDefaultsKey);
  putOnCorePasteboard("text, not data");
  EXPECT_EQ(DVIDMain().value(), goodText);
}

TEST_F(DVIDLookupTest, OldPlacesAndTextsOfTheCore) {
  DVIDMain core;
  EXPECT_FALSE(core.getDVIDFromOldNSUserDefaults());
  EXPECT_FALSE(core.getDVIDFromOldUIPasteboard());
  EXPECT_FALSE(core.getDVIDFromOldKeyChain());
  auto [packed, text] = packedIdentifier();
  defaults()->setObject(ns::Value::data(ns::Bytes(32, 7)), DVIDMain::kUserDefaultsKey);
  putOnCorePasteboard(ns::Value::data(packed));
  putInStore(packed);
  DVIDMain fresh;
  EXPECT_EQ(fresh.getDVIDFromOldNSUserDefaults(), "eeeeeeeeee");
  EXPECT_EQ(fresh.getDVIDFromOldUIPasteboard(), text);
  EXPECT_EQ(fresh.getDVIDFromOldKeyChain(), text);
  EXPECT_EQ(fresh.NSData2Str(packed), text);
  EXPECT_EQ(fresh.NSData2Str(ns::Bytes(5, 1)), "dddddddddddddddddddddddd");
  EXPECT_TRUE(fresh.isDvidValid(packed));
  EXPECT_FALSE(fresh.isDvidValid(std::nullopt));
  EXPECT_FALSE(fresh.isDvidValid(ns::Bytes(32, 0)));
}

TEST_F(DVIDLookupTest, RemoveForgetsTheStoredIdentifier) {
  auto first = DVIDMain().value();
  DVIDMain core;
  core.preInit();
  core.removeDvid();
  EXPECT_TRUE(storedPacked().isNil());
  auto second = DVIDMain().value();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
}

// ------------------------------------------------------------------------------------------------
// The shared slots

TEST_F(DVIDLookupTest, FirstAppTakesTheCoreValueAndClaimsSlotZero) {
  ns::ErrorRef error;
  auto value = DVIDSlotUDID::valueWithError(&error);
  ASSERT_TRUE(value);
  EXPECT_EQ(value, DVIDMain().value());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "com.DVID");
  EXPECT_EQ(error->code(), 0);
  EXPECT_EQ(error->userInfo()["description"].str(), "SlotUDID succesfully retrieved");

  ns::Dictionary record = *defaults()->dictionaryForKey("DVID");
  EXPECT_EQ(record["DVID"].str(), *value);
  EXPECT_EQ(record["DVID_slot"].str(), "com.DVID.0");
  EXPECT_TRUE(record["DVID_appUID"].isString());
  EXPECT_TRUE(record["DVID_createdTS"].isDate());
  EXPECT_TRUE(record["DVID_optOutTS"].isNil());

  ns::Dictionary published = slotRecord(0);
  EXPECT_TRUE(published.isEqual(record));
  EXPECT_TRUE(Pasteboard::pasteboardWithName(slot(0), false)->isPersistent());
  EXPECT_FALSE(Pasteboard::pasteboardWithName(slot(1), false));

  // From the cache afterwards.
  EXPECT_EQ(DVIDSlotUDID::valueWithError(&error), value);
  EXPECT_EQ(error->userInfo()["description"].str(), "SlotUDID in cache from first call");
}

TEST_F(DVIDLookupTest, SlotsVoteAndTheFirstFreeSlotIsClaimed) {
  putInSlot(0, "AAAAAAAAAAAAAAAAAAAAAAAA");
  putInSlot(1, "BBBBBBBBBBBBBBBBBBBBBBBB");
  putInSlot(2, "AAAAAAAAAAAAAAAAAAAAAAAA");
  putInSlot(4, "BBBBBBBBBBBBBBBBBBBBBBBB");
  putInSlot(5, "AAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(DVIDSlotUDID::getDVIDFromUIPasteboard(), "AAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(DVIDSlotUDID::value(), "AAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(slotRecord(3)["DVID"].str(), "AAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(defaults()->dictionaryForKey("DVID")->objectForKey("DVID_slot").str(), "com.DVID.3");
  // The core was never asked: nothing was generated.
  EXPECT_TRUE(storedPacked().isNil());
}

TEST_F(DVIDLookupTest, UnreadableSlotsCountAsFree) {
  auto junk = Pasteboard::pasteboardWithName(slot(0), true);
  junk->setData(ns::Bytes{1, 2, 3}, "com.DVID");
  auto foreign = Pasteboard::pasteboardWithName(slot(1), true);
  // An archive of a class a record never holds.
  foreign->setData(*ns::KeyedArchiver::archivedDataWithRootObject(ns::Array{"x"}), "com.DVID");
  putInSlot(2, "CCCCCCCCCCCCCCCCCCCCCCCC");
  EXPECT_EQ(DVIDSlotUDID::value(), "CCCCCCCCCCCCCCCCCCCCCCCC");
  // The first free slot, the unreadable one, now holds this app's record.
  EXPECT_EQ(slotRecord(0)["DVID"].str(), "CCCCCCCCCCCCCCCCCCCCCCCC");
}

// A record holds a few short fields; a slot holding one far longer than any app writes (an
// identifier of 20,000 characters) is unreadable, so it is free, not a vote.
TEST_F(DVIDLookupTest, ASlotRecordLongerThanAnyAppWritesCountsAsFree) {
  putInSlot(0, std::string(20000, 'H'));
  putInSlot(1, "CCCCCCCCCCCCCCCCCCCCCCCC");
  putInSlot(2, "CCCCCCCCCCCCCCCCCCCCCCCC");
  EXPECT_EQ(DVIDSlotUDID::value(), "CCCCCCCCCCCCCCCCCCCCCCCC");
  EXPECT_EQ(slotRecord(0)["DVID"].str(), "CCCCCCCCCCCCCCCCCCCCCCCC");
}

TEST_F(DVIDLookupTest, TheAppsOwnRecordWins) {
  defaults()->setObject(ns::Dictionary{{"DVID", "MINEMINEMINEMINEMINEMINE"}}, "DVID");
  for (int n = 0; n < 3; ++n) putInSlot(n, "OTHEROTHEROTHEROTHEROTHE");
  ns::ErrorRef error;
  EXPECT_EQ(DVIDSlotUDID::valueWithError(&error), "MINEMINEMINEMINEMINEMINE");
  EXPECT_FALSE(error);  // answered from the record: no error object is made
  EXPECT_FALSE(Pasteboard::pasteboardWithName(slot(3), false));  // and no slot written
}

TEST_F(DVIDLookupTest, ResetForgetsEverythingShared) {
  auto first = DVDevice::dvid();
  putInSlot(5, "OTHEROTHEROTHEROTHEROTHE");
  ASSERT_TRUE(storedPacked().bytes());
  defaults()->setObject("uid", "DVID_appUID");
  DVIDSlotUDID::reset();
  for (int n = 0; n < DVIDSlotUDID::kSlotCount; ++n) EXPECT_FALSE(Pasteboard::pasteboardWithName(slot(n), false)) << n;
  EXPECT_TRUE(storedPacked().isNil());
  EXPECT_TRUE(defaults()->objectForKey("DVID").isNil());
  EXPECT_TRUE(defaults()->objectForKey("DVID_appUID").isNil());
  // The core's own pasteboard is left alone.
  EXPECT_TRUE(Pasteboard::pasteboardWithName(DVIDMain::kPasteboardName, false));
  auto second = DVIDSlotUDID::value();
  EXPECT_NE(second, first);
}

TEST_F(DVIDLookupTest, OptingOut) {
  auto value = DVIDSlotUDID::value();
  DVIDSlotUDID::setOptOut(true);
  EXPECT_TRUE(defaults()->dictionaryForKey("DVID")->objectForKey("DVID_optOutTS").isDate());
  // A record with an identifier still answers it.
  EXPECT_EQ(DVIDSlotUDID::value(), value);
  DVDevice::resetProcessState();
  EXPECT_EQ(DVDevice::dvid(), value);

  // A record with an opt-out date and no identifier answers forty zeros with error 1.
  DVDevice::resetProcessState();
  defaults()->setObject(ns::Dictionary{{"DVID_optOutTS", ns::Value::date(1767225600)}}, "DVID");
  defaults()->setObject("my-app", "DVID_appUID");
  ns::ErrorRef error;
  auto zeros = DVIDSlotUDID::valueWithError(&error);
  EXPECT_EQ(zeros, std::string(40, '0'));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 1);
  EXPECT_EQ(error->userInfo()["description"].str().rfind("Application with unique id my-app is opted-out from SlotUDID as of ", 0), 0u);

  DVIDSlotUDID::setOptOut(false);
  EXPECT_TRUE(defaults()->dictionaryForKey("DVID")->objectForKey("DVID_optOutTS").isNil());
}

TEST_F(DVIDLookupTest, AppUidAndFreshSlotText) {
  EXPECT_NE(DVIDSlotUDID::appUid(), DVIDSlotUDID::appUid());  // a new one each call without the default
  defaults()->setObject("fixed", "DVID_appUID");
  EXPECT_EQ(DVIDSlotUDID::appUid(), "fixed");
  std::string fresh = DVIDSlotUDID::_generateFreshSlotUDID();
  EXPECT_EQ(fresh.size(), 40u);
  EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(DVIDSlotUDID::getDVIDFromNSUserDefaults());
  defaults()->setObject(ns::Dictionary{{"DVID", "x"}}, "DVID");
  EXPECT_EQ(DVIDSlotUDID::getDVIDFromNSUserDefaults(), "x");
}

// ------------------------------------------------------------------------------------------------
// The public entry

TEST_F(DVIDLookupTest, PublicEntryIsStableAndReachableByName) {
  std::string id = DVDevice::dvid();
  EXPECT_EQ(id.size(), 24u);
  EXPECT_TRUE(DVIDBase64Codec::decodeString(id));
  EXPECT_EQ(DVDevice::dvid(), id);
  // A new process (same app) reads its record; after a reinstall the keychain store brings it back.
  DVDevice::resetProcessState();
  EXPECT_EQ(DVDevice::dvid(), id);
  app_.reinstall();
  DVDevice::resetProcessState();
  EXPECT_EQ(DVDevice::dvid(), id);

  auto cls = objc::getClass("DVDevice");
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->performSelector("dvid").str(), id);
}

TEST_F(DVIDLookupTest, MalformedSharedValueForcesOneReset) {
  const std::string bad(23, 'A');
  for (int n = 0; n < 3; ++n) putInSlot(n, bad);
  std::string id = DVDevice::dvid();
  EXPECT_EQ(id.size(), 24u);
  EXPECT_NE(id, bad);
  EXPECT_EQ(slotRecord(0)["DVID"].str(), id);  // the slots were reset and claimed afresh
  EXPECT_FALSE(Pasteboard::pasteboardWithName(slot(1), false));

  // Only the first call of a process checks.
  DVIDSlotUDID::clearCache();
  defaults()->setObject(ns::Dictionary{{"DVID", bad}}, "DVID");
  EXPECT_EQ(DVDevice::dvid(), bad);
}

TEST_F(DVIDLookupTest, FallbackTexts) {
  // Something raising below the entry: the 24 "e" text, and nothing cached.
  DVIDMain::setUUIDSource([]() -> std::optional<std::string> {
    objc::Exception::raise(objc::kInternalInconsistencyException, "no UUID today");
  });
  EXPECT_EQ(DVDevice::dvid(), "eeeeeeeeeeeeeeeeeeeeeeee");
  EXPECT_TRUE(defaults()->objectForKey("DVID").isNil());
  DVIDMain::setUUIDSource(nullptr);
  std::string id = DVDevice::dvid();
  EXPECT_EQ(id.size(), 24u);
  EXPECT_NE(id, "eeeeeeeeeeeeeeeeeeeeeeee");
}

TEST_F(DVIDLookupTest, BundleSeedID) {
  struct Case {
    const char* group;
    const char* seed;
  };
  const Case cases[] = {{"TEAM123456.com.example.game", "TEAM123456"}, {"nodots", "nodots"}};
  for (const auto& c : cases) {
    sec::Keychain::setAccessGroups({c.group});
    EXPECT_EQ(DVDevice::bundleSeedID(), c.seed);
    EXPECT_EQ(DVDevice::bundleSeedID(), c.seed);  // found the second time
  }
  sec::Keychain::setAccessGroups({});
  EXPECT_FALSE(DVDevice::bundleSeedID());
}

// ------------------------------------------------------------------------------------------------
// Two app containers of one device, in two processes

// The second app: its own bundle, container and keychain group on the shared device directory.
// Prints "<<<identifier|slot>>>".
TEST(DVIDChild, Run) {
  const char* device = std::getenv("DVID_CHILD_DEVICE");
  if (!device) GTEST_SKIP() << "runs only as a second process";
  testing::AppHarness::Options options;
  options.bundleIdentifier = std::getenv("DVID_CHILD_BUNDLE");
  options.deviceDirectory = device;
  testing::AppHarness app(options);
  std::string id = DVDevice::dvid();
  auto record = ns::UserDefaults::standardUserDefaults()->dictionaryForKey("DVID");
  std::printf("<<<%s|%s>>>\n", id.c_str(), record ? record->objectForKey("DVID_slot").str().c_str() : "");
  std::fflush(stdout);
}

TEST_F(DVIDLookupTest, TwoAppsOfOneDeviceShareTheIdentifier) {
  std::string mine = DVDevice::dvid();
  auto other = testchild::runChild("DVIDChild.Run", {{"DVID_CHILD_DEVICE", app_.deviceDirectory()},
                                                     {"DVID_CHILD_BUNDLE", "com.example.second"}});
  ASSERT_EQ(other.exitCode, 0) << other.output;
  EXPECT_EQ(testchild::childAnswer(other), mine + "|com.DVID.1");
  // Both records are published.
  EXPECT_EQ(slotRecord(0)["DVID"].str(), mine);
  EXPECT_EQ(slotRecord(1)["DVID"].str(), mine);

  auto third = testchild::runChild("DVIDChild.Run", {{"DVID_CHILD_DEVICE", app_.deviceDirectory()},
                                                     {"DVID_CHILD_BUNDLE", "com.example.third"}});
  EXPECT_EQ(testchild::childAnswer(third), mine + "|com.DVID.2");
}

TEST_F(DVIDLookupTest, AnotherAppMayPublishFirst) {
  auto first = testchild::runChild("DVIDChild.Run", {{"DVID_CHILD_DEVICE", app_.deviceDirectory()},
                                                     {"DVID_CHILD_BUNDLE", "com.example.first"}});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  std::string answer = testchild::childAnswer(first);
  std::string theirs = answer.substr(0, answer.find('|'));
  EXPECT_EQ(theirs.size(), 24u);
  EXPECT_EQ(DVDevice::dvid(), theirs);
  // This app's keychain group is its own: its store holds nothing; the slots carried the value.
  EXPECT_TRUE(storedPacked().isNil());
}

}  // namespace
