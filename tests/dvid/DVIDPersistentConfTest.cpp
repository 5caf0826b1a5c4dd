// The persistent configuration store: which copy wins when keychain and file disagree or one is
// missing, when anything is written, reset, and the file's place and mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "dvid/DVIDPersistentConf.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/SecItem.h"
#include "support/platform/AppHarness.h"

namespace {

using namespace dvid;
namespace fs = std::filesystem;

// Reads and writes the store's two copies directly, the generic-password keychain item whose
// generic attribute is "Brelk" and the property-list file under Documents, so a test can seed
// either copy before opening a store and inspect both afterwards.
class DVIDPersistentConfTest : public ::testing::Test {
 protected:
  // The store with identifier "Brelk" mirrors into the ".DVSystemConfig" directory under
  // Documents, in a file named by the identifier; the path is built here rather than asked of the
  // store.
  std::string filePath() const { return ns::Sandbox::documentsDirectory() + "/.DVSystemConfig/Brelk"; }

  // The keychain item's dictionary: nullopt when there is no item, nil Value when it does not parse.
  static std::optional<ns::Value> keychainDictionary() {
    ns::Value attrs;
    ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword},
                         {sec::kSecAttrGeneric, "Brelk"},
                         {sec::kSecReturnAttributes, true}};
    // Only attributes are requested, because the dictionary lives as serialized property-list
    // bytes in the service attribute, not in the item's data.
    if (sec::SecItemCopyMatching(query, &attrs) != sec::errSecSuccess) return std::nullopt;
    ns::Value service = attrs[sec::kSecAttrService];
    // An item whose service attribute holds no bytes yields a nil Value, which tests tell apart
    // from nullopt (no item at all).
    if (!service.bytes()) return ns::Value();
    return ns::PropertyListSerialization::propertyListWithData(*service.bytes());
  }
  // Matches on class and generic attribute only, and ignores the status, so it is also called when
  // no item exists.
  static void deleteKeychainItem() {
    sec::SecItemDelete(ns::Dictionary{{sec::kSecClass, sec::kSecClassGenericPassword}, {sec::kSecAttrGeneric, "Brelk"}});
  }
  static void writeKeychainService(const ns::Value& service) {
    ns::Dictionary item{{sec::kSecClass, sec::kSecClassGenericPassword},
                        {sec::kSecAttrGeneric, "Brelk"},
                        {sec::kSecAttrService, service}};
    // SecItemAdd refuses a duplicate item, so this is called only before a store has written or
    // after deleteKeychainItem; a failed ASSERT here returns from this helper only, not from the
    // test.
    ASSERT_EQ(sec::SecItemAdd(item), sec::errSecSuccess);
  }
  static ns::Bytes xml(const ns::Dictionary& d) {
    return ns::PropertyListSerialization::dataWithPropertyList(d, ns::NSPropertyListXMLFormat_v1_0);
  }
  std::optional<ns::Value> fileDictionary() const {
    if (!fs::exists(filePath())) return std::nullopt;
    return ns::PropertyListSerialization::readFromFile(filePath());
  }
  void writeFile(const ns::Dictionary& d) {
    // The mirror directory does not exist before a store has written, so it is created before the
    // file is written.
    fs::create_directories(fs::path(filePath()).parent_path());
    ns::PropertyListSerialization::writeToFile(d, filePath(), true);
  }
  // Each call builds a new store that loads both copies at construction; calling it again stands
  // for a fresh launch.
  static std::shared_ptr<DVIDPersistentConf> open() { return DVIDPersistentConf::initWithIdentifier(std::string("Brelk")); }

  testing::AppHarness app_;
};

TEST_F(DVIDPersistentConfTest, FirstRunWritesAnEmptyKeychainItemAndNoFile) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->objectForKey("c").isNil());
  auto kc = keychainDictionary();
  ASSERT_TRUE(kc);
  // With neither copy present, loading writes an empty dictionary into a new keychain item, but no
  // file.
  EXPECT_TRUE(kc->isEqual(ns::Dictionary()));
  EXPECT_FALSE(fs::exists(filePath()));

  store->setObject(ns::Value::data(ns::Bytes{1, 2}), "c");
  // setObject only marks the store; nothing reaches either copy until commit, which also clears
  // the mark.
  EXPECT_TRUE(store->mIsModified());
  EXPECT_FALSE(fs::exists(filePath()));  // nothing before the commit
  EXPECT_TRUE(keychainDictionary()->isEqual(ns::Dictionary()));
  store->commit();
  EXPECT_FALSE(store->mIsModified());
  ns::Dictionary expected{{"c", ns::Value::data(ns::Bytes{1, 2})}};
  EXPECT_TRUE(keychainDictionary()->isEqual(expected));
  EXPECT_TRUE(fileDictionary()->isEqual(expected));
  struct stat st;
  ASSERT_EQ(::stat(filePath().c_str(), &st), 0);
  // Only the permission bits are compared: the file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second store of the same identifier reads it back.
  EXPECT_TRUE(open()->objectForKey("c").isEqual(ns::Value::data(ns::Bytes{1, 2})));
}

TEST_F(DVIDPersistentConfTest, CommitWritesOnlyWhenModified) {
  auto store = open();
  store->setObject("v", "k");
  store->commit();
  fs::remove(filePath());
  deleteKeychainItem();
  // The store is unmodified after the first commit, so copies deleted behind its back are not
  // restored.
  store->commit();
  EXPECT_FALSE(fs::exists(filePath()));
  EXPECT_FALSE(keychainDictionary());

  // Nil keys and values change nothing and mark nothing.
  store->setObject(ns::Value(), "k");
  // A nil key or a nil value is ignored and leaves the modified mark unset.
  store->setObject("v", ns::Value());
  store->removeObjectForKey(ns::Value());
  EXPECT_FALSE(store->mIsModified());
  EXPECT_TRUE(store->objectForKey(ns::Value()).isNil());
  store->commit();
  EXPECT_FALSE(keychainDictionary());

  store->setMAlwaysSyncWhenCommit(true);
  EXPECT_TRUE(store->mAlwaysSyncWhenCommit());
  // Each copy is still written only when its bytes differ from what this store last wrote.
  store->commit();
  EXPECT_FALSE(keychainDictionary());

  // A real change brings both copies back.
  store->setObject("w", "k");
  // A changed value makes both copies differ from what was last written, so both are written
  // again.
  store->commit();
  EXPECT_TRUE(fileDictionary()->isEqual(ns::Dictionary{{"k", "w"}}));
  EXPECT_TRUE(keychainDictionary()->isEqual(ns::Dictionary{{"k", "w"}}));
}

TEST_F(DVIDPersistentConfTest, KeychainWinsAndTheFileFollows) {
  writeKeychainService(ns::Value::data(xml(ns::Dictionary{{"c", "from keychain"}})));
  writeFile(ns::Dictionary{{"c", "from file"}});
  auto store = open();
  EXPECT_EQ(store->objectForKey("c").str(), "from keychain");
  // The keychain copy is authoritative: the differing file is overwritten during the load itself,
  // without a commit.
  EXPECT_TRUE(fileDictionary()->isEqual(ns::Dictionary{{"c", "from keychain"}}));
}

TEST_F(DVIDPersistentConfTest, MissingFileIsRecreatedFromTheKeychain) {
  writeKeychainService(ns::Value::data(xml(ns::Dictionary{{"c", "x"}})));
  open();
  EXPECT_TRUE(fileDictionary()->isEqual(ns::Dictionary{{"c", "x"}}));
}

TEST_F(DVIDPersistentConfTest, EmptyKeychainDictionaryWritesNoFile) {
  writeKeychainService(ns::Value::data(xml(ns::Dictionary())));
  open();
  // An empty keychain dictionary is not mirrored into a file, as on a first run.
  EXPECT_FALSE(fs::exists(filePath()));
}

TEST_F(DVIDPersistentConfTest, FileRefillsADeletedKeychainItem) {
  writeFile(ns::Dictionary{{"c", "kept in the file"}});
  auto store = open();
  EXPECT_EQ(store->objectForKey("c").str(), "kept in the file");
  // A missing keychain item is refilled from the file at load time.
  EXPECT_TRUE(keychainDictionary()->isEqual(ns::Dictionary{{"c", "kept in the file"}}));
}

TEST_F(DVIDPersistentConfTest, UnreadableKeychainValueGivesAnEmptyStore) {
  writeKeychainService(ns::Value::data(ns::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}));
  writeFile(ns::Dictionary{{"c", "old"}});
  auto store = open();
  // An unparsable keychain value leaves the store empty; unlike a missing item, it does not let
  // the file's contents in, and the file stays as it was until the next commit.
  EXPECT_TRUE(store->objectForKey("c").isNil());
  EXPECT_TRUE(fileDictionary()->isEqual(ns::Dictionary{{"c", "old"}}));  // untouched until a commit
  store->setObject("new", "c");
  store->commit();
  EXPECT_TRUE(fileDictionary()->isEqual(ns::Dictionary{{"c", "new"}}));
  EXPECT_TRUE(keychainDictionary()->isEqual(ns::Dictionary{{"c", "new"}}));
}

// A store keeps a few identifiers: a copy holding far more than that (here 301 keys) is read as
// an unreadable one, and a dictionary that large is never written.
TEST_F(DVIDPersistentConfTest, CopiesHoldingMoreThanAStoreKeepsAreUnreadableAndNeverWritten) {
  // "c" plus k0 through k299 makes 301 keys; neither copy holding them yields "c".
  ns::Dictionary many{{"c", "x"}};
  for (int i = 0; i < 300; ++i) many.setObject("v", "k" + std::to_string(i));
  for (bool inKeychain : {true, false}) {
    SCOPED_TRACE(inKeychain ? "in the keychain item" : "in the file");
    deleteKeychainItem();
    fs::remove(filePath());
    if (inKeychain) {
      writeKeychainService(ns::Value::data(xml(many)));
    } else {
      writeFile(many);
    }
    EXPECT_TRUE(open()->objectForKey("c").isNil());
  }

  deleteKeychainItem();
  fs::remove(filePath());
  auto store = open();
  for (const auto& [key, value] : many) store->setObject(value, key);
  // The commit writes no file and leaves the keychain at the empty dictionary written when this
  // store was opened.
  store->commit();
  EXPECT_FALSE(fs::exists(filePath()));
  EXPECT_TRUE(keychainDictionary()->isEqual(ns::Dictionary()));
}

TEST_F(DVIDPersistentConfTest, UnreadableFileCountsAsNoDictionary) {
  fs::create_directories(fs::path(filePath()).parent_path());
  std::ofstream(filePath()) << "garbage";
  auto store = open();
  EXPECT_TRUE(store->objectForKey("c").isNil());
  // Unlike the empty first run, a file that cannot be read leads to no keychain item at all.
  EXPECT_FALSE(keychainDictionary());  // nothing to take over
}

TEST_F(DVIDPersistentConfTest, ResetDeletesTheKeychainItemButLeavesTheFile) {
  auto store = open();
  store->setObject("v", "c");
  store->commit();
  // reset empties the store in memory and deletes the keychain item; the file is left in place.
  store->reset();
  EXPECT_TRUE(store->objectForKey("c").isNil());
  EXPECT_FALSE(keychainDictionary());
  EXPECT_TRUE(fileDictionary()->isEqual(ns::Dictionary{{"c", "v"}}));
  // The next load takes the file's contents back into a new keychain item.
  auto again = open();
  EXPECT_EQ(again->objectForKey("c").str(), "v");
  EXPECT_TRUE(keychainDictionary()->isEqual(ns::Dictionary{{"c", "v"}}));
}

TEST_F(DVIDPersistentConfTest, ClearAndRemove) {
  auto store = open();
  store->setObject("1", "a");
  store->setObject("2", "b");
  // A key set and removed before the commit never reaches either copy.
  store->removeObjectForKey("a");
  store->commit();
  EXPECT_TRUE(keychainDictionary()->isEqual(ns::Dictionary{{"b", "2"}}));
  store->clear();
  store->commit();
  EXPECT_TRUE(keychainDictionary()->isEqual(ns::Dictionary()));
  // After clear, both copies are written as empty dictionaries, file included, unlike the load at
  // EmptyKeychainDictionaryWritesNoFile.
  EXPECT_TRUE(fileDictionary()->isEqual(ns::Dictionary()));
}

TEST_F(DVIDPersistentConfTest, NoIdentifierNoStore) { EXPECT_FALSE(DVIDPersistentConf::initWithIdentifier(std::nullopt)); }

TEST_F(DVIDPersistentConfTest, MirrorFileNamesStayInsideDocuments) {
  // Empty, ".", ".." and any name containing a slash are refused as the directory or the file
  // name, so a mirror cannot leave the Documents subdirectory.
  for (const char* bad : {"", "..", ".", "a/b", "../../etc"}) {
    EXPECT_FALSE(DVIDPersistentFile::createWithFile(".DVSystemConfig", bad)) << bad;
    EXPECT_FALSE(DVIDPersistentFile::createWithFile(bad, "Brelk")) << bad;
  }
  auto file = DVIDPersistentFile::createWithFile(".DVSystemConfig", "Other");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->mFilePath(), ns::Sandbox::documentsDirectory() + "/.DVSystemConfig/Other");
  // Creating the mirror already creates its directory, before any save.
  EXPECT_TRUE(fs::is_directory(file->mOurDocumentPath()));
  EXPECT_TRUE(file->dataDict()->empty());
  file->setObject("v", "k");
  EXPECT_EQ(file->allKeys().count(), 1u);
  ASSERT_TRUE(file->save());
  file->removeObjectForKey("k");
  // reload rereads the saved file, so the unsaved removal is lost and "v" is back.
  file->reload();
  EXPECT_EQ(file->objectForKey("k").str(), "v");
  file->clear();
  // Unlike removeObjectForKey, clear still holds after a reload.
  file->reload();
  EXPECT_TRUE(file->dataDict()->empty());
}

TEST_F(DVIDPersistentConfTest, KeychainWrapperIgnoresNilAndUnchangedValues) {
  // Creating a wrapper for an identifier with no item adds no item; it starts with an empty
  // account and the identifier as generic attribute.
  auto item = DVIDKeychainItemWrapper::initWithIdentifier("Wrapped", std::nullopt);
  EXPECT_EQ(item->objectForKey(sec::kSecAttrAccount).str(), "");
  EXPECT_EQ(item->objectForKey(sec::kSecAttrGeneric).str(), "Wrapped");
  ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword}, {sec::kSecAttrGeneric, "Wrapped"}};
  ns::Value found;
  EXPECT_EQ(sec::SecItemCopyMatching(query, &found), sec::errSecItemNotFound);
  item->setObject(ns::Value(), sec::kSecAttrLabel);
  // Neither a nil value nor a value equal to the current one adds the item.
  item->setObject("", sec::kSecAttrLabel);  // equal to the current value
  EXPECT_EQ(sec::SecItemCopyMatching(query, &found), sec::errSecItemNotFound);
  // The first real change adds the item to the keychain.
  item->setObject("payload", sec::kSecAttrService);
  ns::Dictionary withData = query.mutableCopy();
  withData.setObject(true, sec::kSecReturnAttributes);
  withData.setObject(true, sec::kSecReturnData);
  ASSERT_EQ(sec::SecItemCopyMatching(withData, &found), sec::errSecSuccess);
  EXPECT_EQ(found[sec::kSecAttrService].str(), "payload");
  // A second wrapper finds it, with the value data as text.
  auto again = DVIDKeychainItemWrapper::initWithIdentifier("Wrapped", std::nullopt);
  EXPECT_EQ(again->objectForKey(sec::kSecAttrService).str(), "payload");
  // The item's value data comes back as text, here empty.
  EXPECT_EQ(again->objectForKey(sec::kSecValueData).str(), "");
  // With the item already present, a change updates it in place.
  again->setObject("changed", sec::kSecAttrService);
  ASSERT_EQ(sec::SecItemCopyMatching(withData, &found), sec::errSecSuccess);
  EXPECT_EQ(found[sec::kSecAttrService].str(), "changed");
  again->resetKeychainItem();
  EXPECT_EQ(sec::SecItemCopyMatching(query, &found), sec::errSecItemNotFound);
}

}  // namespace
