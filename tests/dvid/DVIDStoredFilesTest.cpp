// The device identifier's stores read only what they write. A copy (the keychain item's property
// list or the mirror file) holding a member no writer makes is read as unreadable, and a change
// made afterwards is committed and found after a relaunch; a commit whose writes fail says so and
// leaves the store modified, so the next commit writes again.
#include <gtest/gtest.h>

#include <filesystem>

#include "dvid/DVIDPersistentConf.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"
#include "support/platform/AppHarness.h"
#include "support/platform/UnwritableMembers.h"

namespace {

using namespace dvid;
namespace fs = std::filesystem;

class DVIDStoredFiles : public ::testing::Test {
 protected:
  static std::string filePath() { return ns::Sandbox::documentsDirectory() + "/.DVSystemConfig/Brelk"; }
  static ns::Dictionary itemQuery() {
    return ns::Dictionary{{sec::kSecClass, sec::kSecClassGenericPassword}, {sec::kSecAttrGeneric, "Brelk"}};
  }
  static void forget() {
    sec::SecItemDelete(itemQuery());
    fs::remove_all(filePath());
  }
  static void putInKeychain(const ns::Bytes& bytes) {
    ns::Dictionary item = itemQuery();
    item.setObject(ns::Value::data(bytes), sec::kSecAttrService);
    ASSERT_EQ(sec::SecItemAdd(item), sec::errSecSuccess);
  }
  static void putInFile(const ns::Bytes& bytes) {
    fs::create_directories(fs::path(filePath()).parent_path());
    ASSERT_TRUE(ns::FileManager::writeAtomically(filePath(), bytes));
  }
  static ns::Value keychainCopy() {
    ns::Dictionary query = itemQuery();
    query.setObject(true, sec::kSecReturnAttributes);
    ns::Value attributes;
    if (sec::SecItemCopyMatching(query, &attributes) != sec::errSecSuccess) return ns::Value();
    const ns::Bytes* service = attributes[sec::kSecAttrService].bytes();
    return service ? ns::PropertyListSerialization::propertyListWithData(*service) : ns::Value();
  }
  static std::shared_ptr<DVIDPersistentConf> open() { return DVIDPersistentConf::initWithIdentifier(std::string("Brelk")); }

  testing::AppHarness app_;
};

}  // namespace

TEST_F(DVIDStoredFiles, ACopyHoldingAMemberNoWriterMakesIsUnreadableAndLaterChangesSurviveARelaunch) {
  int round = 0;
  for (const auto& row : unwritable::propertyListsWithUnwritableMembers()) {
    for (bool inKeychain : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (inKeychain ? ", in the keychain item" : ", in the mirror file"));
      forget();
      if (inKeychain) putInKeychain(row.bytes);
      else putInFile(row.bytes);
      auto store = open();
      EXPECT_TRUE(store->objectForKey("kept").isNil());
      const std::string changed = "after " + std::to_string(++round);
      store->setObject(changed, "changed");
      store->commit();
      app_.relaunch();
      EXPECT_EQ(open()->objectForKey("changed").str(), changed);
      EXPECT_EQ(keychainCopy()["changed"].str(), changed);
      EXPECT_EQ(ns::PropertyListSerialization::readFromFile(filePath())["changed"].str(), changed);
    }
  }
}

TEST_F(DVIDStoredFiles, ACommitThatCannotWriteSaysSoAndTheNextCommitWritesAgain) {
  auto store = open();
  store->setObject("v1", "k");
  // Neither copy can be written: the keychain is locked, a folder has the file's place.
  sec::Keychain::setLocked(true);
  fs::create_directories(filePath());
  EXPECT_FALSE(store->commit());
  EXPECT_TRUE(store->mIsModified());
  sec::Keychain::setLocked(false);
  EXPECT_TRUE(keychainCopy()["k"].isNil());

  fs::remove_all(filePath());
  EXPECT_TRUE(store->commit());
  EXPECT_FALSE(store->mIsModified());
  EXPECT_EQ(keychainCopy()["k"].str(), "v1");
  EXPECT_EQ(ns::PropertyListSerialization::readFromFile(filePath())["k"].str(), "v1");
}
