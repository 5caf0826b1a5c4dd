/*
 * Tests ZQKVStorage beyond eviction: path and type checks at creation, the on-disk layout and
 * schema, where each storage type puts a value, rejected input, and which reads update access
 * times. Many tests change the manifest or the value files behind the storage, through a second
 * SQLite connection (`Manifest`) or plain file calls. This creates states the storage would never
 * write itself: lost, truncated or oversized values, huge sizes, a foreign write lock, corrupt or
 * missing databases. The tests then check how the storage repairs itself or fails. The last tests
 * cover reopening after a failed open with a two-second retry interval and an eight-attempt limit,
 * silencing of error logs, and cleanup of leftover temporary files.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "CacheTestSupport.h"
#include "image/cache/ZQKVStorage.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"

using namespace cachetest;

namespace {

class KVStorageTest : public CacheTest {
 protected:
  // Each subfolder name gives a separate store, so tests can hold several at once or start a case
  // from an empty folder.
  std::shared_ptr<ZQKVStorage> open(ZQKVStorageType type, const std::string& sub = "kv") {
    return ZQKVStorage::initWithPath(root + "/" + sub, type);
  }
  std::string dir(const std::string& sub = "kv") const { return root + "/" + sub; }
  // A path of exactly `length` characters below the scratch folder.
  std::string pathOfLength(std::size_t length) const {
    std::string path = root;
    while (path.size() < length) {
      std::size_t remaining = length - path.size();
      std::size_t part = remaining <= 101 ? remaining : (remaining - 100 == 1 ? 99 : 100);
      path += "/" + std::string(part - 1, 'p');
    }
    return path;
  }
};

TEST_F(KVStorageTest, CreationChecksPathAndType) {
  // Collects every log line written while it is in scope, so the tests can count specific error
  // messages.
  ns::LogCapture logs;
  // Paths may have up to 960 characters, fewer where SQLite cannot address files that deep (it
  // allows 512 bytes here, the log file's name included).
  std::size_t longest = ZQKVStorage::maxPathBytes();
  EXPECT_LE(longest, 960u);
  // A path of exactly the maximum length is accepted and logs nothing.
  EXPECT_NE(ZQKVStorage::initWithPath(pathOfLength(longest), ZQKVStorageTypeMixed), nullptr);
  EXPECT_TRUE(logs.lines().empty());
  // One character over the maximum, and 961 characters, are both refused with exactly one log line
  // each, and no folder is created.
  for (std::size_t length : {longest + 1, std::size_t(961)}) {
    std::string tooLong = pathOfLength(length);
    EXPECT_EQ(ZQKVStorage::initWithPath(tooLong, ZQKVStorageTypeMixed), nullptr);
    EXPECT_EQ(logs.count("ZQKVStorage init error: invalid path: [" + tooLong + "]."), 1u);
    EXPECT_FALSE(exists(tooLong));
  }
  EXPECT_EQ(ZQKVStorage::initWithPath("", ZQKVStorageTypeMixed), nullptr);
  EXPECT_EQ(logs.count("ZQKVStorage init error: invalid path: []."), 1u);
  // 3 is outside the declared storage types and is refused with its number in the log.
  EXPECT_EQ(ZQKVStorage::initWithPath(dir(), static_cast<ZQKVStorageType>(3)), nullptr);
  EXPECT_EQ(logs.count("ZQKVStorage init error: invalid type: 3."), 1u);

  try {
    // The argument-free initializer always throws; it never returns a store.
    ZQKVStorage::init();
    ADD_FAILURE() << "init returned";
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), "ZQKVStorage init error");
    EXPECT_EQ(e.reason(), "Please use the designated initializer and pass the 'path' and 'type'.");
  }
}

TEST_F(KVStorageTest, FolderHoldsAWriteAheadManifestWithTheSchemaAndDataAndTrashFolders) {
  auto storage = open(ZQKVStorageTypeMixed);
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->path(), dir());
  EXPECT_EQ(storage->type(), ZQKVStorageTypeMixed);
  // One save is enough for all five entries to exist, including the write-ahead log and
  // shared-memory files beside the database.
  ASSERT_TRUE(storage->saveItemWithKey("k", bytesOf("v")));
  for (auto entry : {"manifest.sqlite", "manifest.sqlite-wal", "manifest.sqlite-shm", "data", "trash"})
    EXPECT_TRUE(exists(dir() + "/" + entry)) << entry;

  Manifest manifest(dir());
  ASSERT_TRUE(manifest.ok());
  // These are exact matches against the stored SQL text, so any change to the table or index
  // definition shows up here.
  EXPECT_EQ(manifest.text("pragma journal_mode"), "wal");
  EXPECT_EQ(manifest.text("select sql from sqlite_master where name = 'manifest'"),
            "CREATE TABLE manifest (key text, filename text, size integer, inline_data blob, modification_time "
            "integer, last_access_time integer, extended_data blob, primary key(key))");
  EXPECT_EQ(manifest.text("select sql from sqlite_master where name = 'last_access_time_idx'"),
            "CREATE INDEX last_access_time_idx on manifest(last_access_time)");
}

TEST_F(KVStorageTest, EachTypePlacesValuesWhereItsTableSays) {
  struct Case {
    ZQKVStorageType type;
    const char* filename;
    bool saved;
    bool inFile;
  };
  // The file type refuses a save without a file name. The SQLite type ignores any name and stores
  // inline. The mixed type uses a file only when it is given a name.
  const Case cases[] = {
      {ZQKVStorageTypeFile, "f1", true, true},      {ZQKVStorageTypeFile, "", false, false},
      {ZQKVStorageTypeSQLite, "", true, false},     {ZQKVStorageTypeSQLite, "f1", true, false},
      {ZQKVStorageTypeMixed, "f1", true, true},     {ZQKVStorageTypeMixed, "", true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " filename '" << c.filename << "'");
    // Each case gets its own subfolder, so no case sees rows or files from another.
    std::string sub = "t" + std::to_string(n++);
    auto storage = open(c.type, sub);
    ASSERT_NE(storage, nullptr);
    ns::Bytes value = patternBytes(300, 7);
    EXPECT_EQ(storage->saveItemWithKey("key", value, c.filename, bytesOf("ext")), c.saved);
    Manifest manifest(dir(sub));
    auto row = manifest.row("key");
    ASSERT_EQ(row.has_value(), c.saved);
    if (!c.saved) {
      EXPECT_TRUE(listDirectory(dir(sub) + "/data").empty());
      continue;
    }
    EXPECT_EQ(row->size, 300);
    EXPECT_FALSE(row->extendedNull);
    if (c.inFile) {
      EXPECT_EQ(row->filename, std::optional<std::string>(c.filename));
      // A value kept in a file leaves `inline_data` null, so each value is stored in one place
      // only.
      EXPECT_TRUE(row->inlineNull);
      EXPECT_EQ(listDirectory(dir(sub) + "/data"), std::vector<std::string>{c.filename});
    } else {
      EXPECT_FALSE(row->filename.has_value());
      EXPECT_EQ(row->inlineLength, 300);
      EXPECT_TRUE(listDirectory(dir(sub) + "/data").empty());
    }
    auto item = storage->getItemForKey("key");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->value, value);
    EXPECT_EQ(item->extendedData, bytesOf("ext"));
    // An inline value reads back with an empty file name.
    EXPECT_EQ(item->filename, c.inFile ? c.filename : "");
    EXPECT_EQ(storage->getItemValueForKey("key"), value);
  }
}

TEST_F(KVStorageTest, MixedStorageMovesAValueBetweenFileAndRow) {
  auto storage = open(ZQKVStorageTypeMixed);
  ASSERT_TRUE(storage->saveItemWithKey("key", patternBytes(100, 1), "file", std::nullopt));
  EXPECT_TRUE(exists(dir() + "/data/file"));

  // Saving the same key without a name deletes the old file and moves the value inline.
  ASSERT_TRUE(storage->saveItemWithKey("key", patternBytes(50, 2)));
  EXPECT_FALSE(exists(dir() + "/data/file"));
  Manifest manifest(dir());
  EXPECT_FALSE(manifest.row("key")->filename.has_value());
  EXPECT_EQ(manifest.row("key")->inlineLength, 50);

  ASSERT_TRUE(storage->saveItemWithKey("key", patternBytes(70, 3), "file2", std::nullopt));
  EXPECT_TRUE(exists(dir() + "/data/file2"));
  // Moving back to a file nulls the inline copy.
  EXPECT_TRUE(manifest.row("key")->inlineNull);
  EXPECT_EQ(storage->getItemValueForKey("key"), patternBytes(70, 3));

  // A new file name for the key leaves no file of the old name behind.
  ASSERT_TRUE(storage->saveItemWithKey("key", patternBytes(80, 4), "file3", std::nullopt));
  EXPECT_EQ(listDirectory(dir() + "/data"), std::vector<std::string>{"file3"});
}

TEST_F(KVStorageTest, BadInputIsRefusedWithoutTouchingTheFolder) {
  auto storage = open(ZQKVStorageTypeMixed);
  // An empty key, an empty value, and an item that has only a key are all refused.
  EXPECT_FALSE(storage->saveItemWithKey("", bytesOf("v")));
  EXPECT_FALSE(storage->saveItemWithKey("k", ns::Bytes()));
  ZQKVStorageItem item;
  item.key = "k";
  EXPECT_FALSE(storage->saveItem(item));
  // File names that could reach outside `data` (separators, "." and "..", absolute paths), a name
  // with an embedded NUL kept by the explicit length of 8, and the prefix used for temporary files
  // are all refused. None of them leaves anything on disk.
  for (const std::string& name : std::vector<std::string>{"../escape", "a/b", std::string("nul\0name", 8), ".", "..",
                                                          "/abs", ".zqkv-tmp-x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(storage->saveItemWithKey("k", bytesOf("v"), name, std::nullopt));
  }
  EXPECT_FALSE(exists(dir() + "/escape"));
  EXPECT_TRUE(listDirectory(dir() + "/data").empty());
  EXPECT_EQ(storage->getItemsCount(), 0);

  EXPECT_EQ(storage->getItemForKey(""), nullptr);
  EXPECT_EQ(storage->getItemInfoForKey(""), nullptr);
  EXPECT_EQ(storage->getItemValueForKey(""), std::nullopt);
  // An empty key list gives no result at all rather than an empty list.
  EXPECT_FALSE(storage->getItemForKeys({}).has_value());
  EXPECT_FALSE(storage->itemExistsForKey(""));
  EXPECT_FALSE(storage->removeItemForKey(""));
  EXPECT_FALSE(storage->removeItemForKeys({}));
  EXPECT_EQ(storage->getItemForKey("missing"), nullptr);
}

TEST_F(KVStorageTest, KeysMayHoldAnyBytes) {
  auto storage = open(ZQKVStorageTypeMixed);
  // The first two keys differ only after a NUL byte, so the key must be handled by its full
  // length. The others are invalid UTF-8, text that would break naively quoted SQL, a
  // 5000-character key, and a multi-byte UTF-8 sequence.
  const std::string keys[] = {std::string("a\0b", 3), std::string("a\0c", 3), "\xff\xfe not utf-8",
                              "'); drop table manifest; --", std::string(5000, 'k'), "\xe4\xbd\xa0\xe5\xa5\xbd"};
  int n = 0;
  for (const auto& key : keys) ASSERT_TRUE(storage->saveItemWithKey(key, patternBytes(10, n++))) << n;
  EXPECT_EQ(storage->getItemsCount(), 6);
  n = 0;
  for (const auto& key : keys) {
    EXPECT_EQ(storage->getItemValueForKey(key), patternBytes(10, n++));
    EXPECT_EQ(storage->getItemInfoForKey(key)->key, key);
  }
  auto items = storage->getItemForKeys(std::vector<std::string>(std::begin(keys), std::end(keys)));
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 6u);
  // keys[1] shares its bytes with keys[0] up to the NUL, yet it survives the removal of keys[0].
  EXPECT_TRUE(storage->removeItemForKeys({keys[0], keys[3]}));
  EXPECT_FALSE(storage->itemExistsForKey(keys[0]));
  EXPECT_TRUE(storage->itemExistsForKey(keys[1]));
  EXPECT_EQ(storage->getItemsCount(), 4);
}

TEST_F(KVStorageTest, SavingAgainReplacesTheRowAndBothTimes) {
  useManualClock();
  auto storage = open(ZQKVStorageTypeSQLite);
  std::int64_t t0 = static_cast<std::int64_t>(clock->wallTime());
  ASSERT_TRUE(storage->saveItemWithKey("k", bytesOf("one"), "", bytesOf("x")));
  Manifest manifest(dir());
  EXPECT_EQ(manifest.row("k")->modificationTime, t0);
  EXPECT_EQ(manifest.row("k")->lastAccessTime, t0);
  advance(100);
  // A second save replaces the whole row. Both times move to the new clock, the size becomes 6,
  // and extended data not given again becomes null rather than keeping "x".
  ASSERT_TRUE(storage->saveItemWithKey("k", bytesOf("second")));
  auto row = manifest.row("k");
  EXPECT_EQ(row->modificationTime, t0 + 100);
  EXPECT_EQ(row->lastAccessTime, t0 + 100);
  EXPECT_EQ(row->size, 6);
  EXPECT_TRUE(row->extendedNull);
  EXPECT_EQ(storage->getItemsCount(), 1);
}

// Reads that return the value (single, value-only and multi-key) set the access time to now. Info
// reads return the file name, size and modification time without a value and without touching the
// access time.
TEST_F(KVStorageTest, ReadsWithValuesMarkTheEntryReadAndInfoReadsDoNot) {
  useManualClock();
  auto storage = open(ZQKVStorageTypeMixed);
  std::int64_t t0 = static_cast<std::int64_t>(clock->wallTime());
  ASSERT_TRUE(storage->saveItemWithKey("a", bytesOf("1")));
  ASSERT_TRUE(storage->saveItemWithKey("b", bytesOf("2"), "bfile", std::nullopt));
  Manifest manifest(dir());

  advance(10);
  auto info = storage->getItemInfoForKey("b");
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->value.has_value());
  EXPECT_EQ(info->filename, "bfile");
  EXPECT_EQ(info->size, 1);
  EXPECT_EQ(info->modTime, t0);
  ASSERT_TRUE(storage->getItemInfoForKeys({"a", "b"}));
  EXPECT_EQ(manifest.row("a")->lastAccessTime, t0);
  EXPECT_EQ(manifest.row("b")->lastAccessTime, t0);

  ASSERT_NE(storage->getItemForKey("a"), nullptr);
  EXPECT_EQ(manifest.row("a")->lastAccessTime, t0 + 10);
  advance(10);
  ASSERT_TRUE(storage->getItemValueForKey("b"));
  EXPECT_EQ(manifest.row("b")->lastAccessTime, t0 + 20);
  advance(10);
  // The missing "zz" is skipped, not an error. Both found keys get the current time in a single
  // call.
  auto values = storage->getItemValueForKeys({"a", "b", "zz"});
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 2u);
  EXPECT_EQ(values->at("b"), bytesOf("2"));
  EXPECT_EQ(manifest.row("a")->lastAccessTime, t0 + 30);
  EXPECT_EQ(manifest.row("b")->lastAccessTime, t0 + 30);

  // When no key is found at all, the multi-key reads return no result rather than an empty map.
  EXPECT_FALSE(storage->getItemValueForKeys({"x", "y"}).has_value());
  EXPECT_FALSE(storage->getItemForKeys({"x"}).has_value());
}

TEST_F(KVStorageTest, AValueFileLostOrCutShortBehindTheStoragesBackIsRepairedOnRead) {
  auto storage = open(ZQKVStorageTypeMixed);
  auto byItem = [](ZQKVStorage& s, const std::string& key) { return s.getItemForKey(key); };
  auto byValue = [](ZQKVStorage& s, const std::string& key) {
    // Wraps the value-only read so it fits the shared reader signature: any value becomes a
    // placeholder item, and no value becomes null.
    return s.getItemValueForKey(key) ? std::make_shared<ZQKVStorageItem>() : nullptr;
  };
  auto byList = [](ZQKVStorage& s, const std::string& key) {
    auto items = s.getItemForKeys({key});
    return items ? items->front() : nullptr;
  };
  const std::pair<const char*, std::function<ZQKVStorageItemRef(ZQKVStorage&, const std::string&)>> readers[] = {
      {"getItemForKey", byItem}, {"getItemValueForKey", byValue}, {"getItemForKeys", byList}};
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(storage->saveItemWithKey("gone", patternBytes(1000, 1), "gone-file", std::nullopt));
    // Deleting the file behind the storage's back leaves a row that points at nothing. Each reader
    // must return nothing and remove that row.
    std::filesystem::remove(dir() + "/data/gone-file");
    EXPECT_EQ(read(*storage, "gone"), nullptr);
    EXPECT_FALSE(storage->itemExistsForKey("gone"));
  }
  for (const auto& [name, read] : readers) {
    if (std::string(name) == "getItemValueForKey") continue;  // reads the file without the row's size
    SCOPED_TRACE(name);
    ASSERT_TRUE(storage->saveItemWithKey("short", patternBytes(1000, 1), "short-file", std::nullopt));
    // Cut from 1000 to 400 bytes, the file no longer matches the row's size. The reader treats the
    // entry as damaged and deletes both the row and the file.
    std::filesystem::resize_file(dir() + "/data/short-file", 400);
    EXPECT_EQ(read(*storage, "short"), nullptr);
    EXPECT_FALSE(storage->itemExistsForKey("short"));
    EXPECT_FALSE(exists(dir() + "/data/short-file"));
  }
}

// A value file swapped for something that is not a value (a sparse terabyte, a pipe) is dropped
// like a lost one, by every reader, without claiming its size in memory or waiting on it.
TEST_F(KVStorageTest, AValueFileSwappedForAHugeOrSpecialFileIsDroppedOnRead) {
  auto storage = open(ZQKVStorageTypeMixed);
  const std::pair<const char*, std::function<bool(ZQKVStorage&, const std::string&)>> readers[] = {
      {"getItemForKey", [](ZQKVStorage& s, const std::string& key) { return s.getItemForKey(key) != nullptr; }},
      {"getItemValueForKey", [](ZQKVStorage& s, const std::string& key) { return s.getItemValueForKey(key).has_value(); }},
      {"getItemForKeys", [](ZQKVStorage& s, const std::string& key) { auto items = s.getItemForKeys({key}); return items && !items->empty(); }}};
  const std::pair<const char*, std::function<bool(const std::string&)>> swaps[] = {
      {"a sparse terabyte",
       [](const std::string& f) {
         std::error_code ec;
         // A sparse file reports a terabyte size without using disk space. The readers must reject
         // it without trying to load that much.
         std::filesystem::resize_file(f, std::uintmax_t{1} << 40, ec);
         return !ec;
       }},
      {"a pipe", [](const std::string& f) { return std::filesystem::remove(f) && ::mkfifo(f.c_str(), 0600) == 0; }}};
  for (const auto& [swapName, swap] : swaps) {
    for (const auto& [name, read] : readers) {
      SCOPED_TRACE(std::string(swapName) + ", " + name);
      ASSERT_TRUE(storage->saveItemWithKey("swapped", patternBytes(1000, 1), "swapped-file", std::nullopt));
      // Skips the remaining cases when the file system cannot create the sparse file or the pipe.
      if (!swap(dir() + "/data/swapped-file")) GTEST_SKIP() << "the file system cannot make " << swapName;
      EXPECT_FALSE(read(*storage, "swapped"));
      EXPECT_FALSE(storage->itemExistsForKey("swapped"));
    }
  }
}

TEST_F(KVStorageTest, ARowHoldingMoreThanAValueMayIsDroppedByEveryReadAndNeverSaved) {
  auto storage = open(ZQKVStorageTypeMixed);
  ASSERT_TRUE(storage);
  Manifest manifest(dir());
  ASSERT_TRUE(manifest.ok());
  // Every value the storage writes is within 64 MB; past that nothing is saved.
  EXPECT_EQ(storage->valueMaxBytes(), ZQKVStorage::kValueMaxBytes);
  // One byte over the fixed maximum is refused as a value and also as extended data.
  const ns::Bytes longest(ZQKVStorage::kValueMaxBytes + 1, 0);
  EXPECT_FALSE(storage->saveItemWithKey("past", longest));
  EXPECT_FALSE(storage->saveItemWithKey("past", patternBytes(10, 1), "", longest));
  // A storage of small values keeps a lower bound, which the rows below pass.
  storage->setValueMaxBytes(4096);
  // The bound is read back rather than assumed to be 4096; the rows below are sized from it.
  const std::size_t most = storage->valueMaxBytes();
  // Whether the read built the entry "big".
  const std::pair<const char*, std::function<bool(ZQKVStorage&)>> readers[] = {
      {"getItemForKey", [](ZQKVStorage& s) { return s.getItemForKey("big") != nullptr; }},
      {"getItemInfoForKey", [](ZQKVStorage& s) { return s.getItemInfoForKey("big") != nullptr; }},
      {"getItemValueForKey", [](ZQKVStorage& s) { return s.getItemValueForKey("big").has_value(); }},
      {"getItemForKeys",
       [](ZQKVStorage& s) {
         auto items = s.getItemForKeys({"big", "kept"});
         bool big = false;
         // A missing result counts as an empty list, so "big" is reported absent in either case.
         for (const auto& item : items.value_or(ZQKVStorage::ItemList())) big = big || item->key == "big";
         EXPECT_TRUE(items && !items->empty()) << "the other entry is still read";
         return big;
       }},
      {"getItemInfoForKeys",
       [](ZQKVStorage& s) {
         auto items = s.getItemInfoForKeys({"big", "kept"});
         bool big = false;
         for (const auto& item : items.value_or(ZQKVStorage::ItemList())) big = big || item->key == "big";
         return big;
       }}};
  ASSERT_TRUE(storage->saveItemWithKey("kept", patternBytes(100, 2)));
  for (const char* column : {"inline_data", "extended_data"}) {
    for (const auto& [name, read] : readers) {
      SCOPED_TRACE(std::string(column) + ", " + name);
      ASSERT_TRUE(storage->saveItemWithKey("big", patternBytes(100, 1), "", patternBytes(10, 3)));
      // `zeroblob` makes the column exactly one byte over the bound without the storage writing
      // it. Every reader, including the info reads, must then drop the row while leaving "kept"
      // intact.
      ASSERT_EQ(manifest.exec("update manifest set " + std::string(column) + " = zeroblob(" + std::to_string(most + 1) +
                              ") where key = 'big'"),
                SQLITE_OK);
      EXPECT_FALSE(read(*storage));
      EXPECT_FALSE(storage->itemExistsForKey("big")) << "the row is removed";
      auto kept = storage->getItemForKey("kept");
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->value, patternBytes(100, 2));
    }
  }
  // A row at the bound is read; nothing past it is saved, in a row or a file.
  ASSERT_TRUE(storage->saveItemWithKey("big", patternBytes(100, 1), "", patternBytes(10, 3)));
  // At exactly the bound the row is still valid and is read back in full.
  ASSERT_EQ(manifest.exec("update manifest set inline_data = zeroblob(" + std::to_string(most) + ") where key = 'big'"),
            SQLITE_OK);
  auto atBound = storage->getItemForKey("big");
  ASSERT_TRUE(atBound);
  EXPECT_EQ(atBound->value->size(), most);
  const ns::Bytes past(most + 1, 0);
  // Past the bound, saving is refused inline, in a file and as extended data, and no file is left
  // behind.
  EXPECT_FALSE(storage->saveItemWithKey("past", past));
  EXPECT_FALSE(storage->saveItemWithKey("past", past, "past-file", std::nullopt));
  EXPECT_FALSE(storage->saveItemWithKey("past", patternBytes(10, 1), "", past));
  EXPECT_FALSE(storage->itemExistsForKey("past"));
  EXPECT_FALSE(std::filesystem::exists(dir() + "/data/past-file"));
}

TEST_F(KVStorageTest, RemovalDeletesRowsAndTheirFiles) {
  for (auto type : {ZQKVStorageTypeFile, ZQKVStorageTypeMixed, ZQKVStorageTypeSQLite}) {
    SCOPED_TRACE(type);
    // The numeric value of the type names the subfolder, so each type has its own store.
    std::string sub = "r" + std::to_string(type);
    auto storage = open(type, sub);
    std::vector<std::string> keys;
    for (int i = 0; i < 6; ++i) {
      keys.push_back("k" + std::to_string(i));
      std::string name = type == ZQKVStorageTypeSQLite ? "" : "f" + std::to_string(i);
      ASSERT_TRUE(storage->saveItemWithKey(keys.back(), patternBytes(64, i), name, std::nullopt));
    }
    EXPECT_TRUE(storage->removeItemForKey("k0"));
    // Listing a missing key ("nope") does not make the removal fail.
    EXPECT_TRUE(storage->removeItemForKeys({"k1", "k2", "nope"}));
    EXPECT_EQ(storage->getItemsCount(), 3);
    EXPECT_EQ(storage->getItemsSize(), 3 * 64);
    if (type != ZQKVStorageTypeSQLite) {
      EXPECT_EQ(listDirectory(dir(sub) + "/data"), (std::vector<std::string>{"f3", "f4", "f5"}));
    }
  }
}

TEST_F(KVStorageTest, ManyKeysGoThroughStatementsThatStayWithinTheParameterLimit) {
  auto storage = open(ZQKVStorageTypeSQLite);
  // Reading and removing this many keys needs more bound parameters than one statement allows, so
  // the storage has to split the key list across several statements.
  const int count = 33000;  // above SQLite's default of 32,766 parameters per statement
  std::vector<std::string> keys;
  Manifest manifest(dir());
  // One transaction makes the 33,000 direct inserts fast. Every row gets access time 1 as a
  // marker.
  ASSERT_EQ(manifest.exec("begin"), SQLITE_OK);
  for (int i = 0; i < count; ++i) {
    keys.push_back("key-" + std::to_string(i));
    std::string sql = "insert into manifest (key, size, inline_data, modification_time, last_access_time) values ('" +
                      keys.back() + "', 1, x'41', 1, 1)";
    ASSERT_EQ(manifest.exec(sql), SQLITE_OK);
  }
  ASSERT_EQ(manifest.exec("commit"), SQLITE_OK);
  auto items = storage->getItemForKeys(keys);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), static_cast<std::size_t>(count));
  // No row still has access time 1, so each chunk of the multi-key read updated its keys' access
  // times.
  EXPECT_EQ(manifest.text("select count(*) from manifest where last_access_time = 1"), "0");
  EXPECT_TRUE(storage->removeItemForKeys(keys));
  EXPECT_EQ(storage->getItemsCount(), 0);
}

TEST_F(KVStorageTest, SizesAndTotalsAreSixtyFourBit) {
  auto storage = open(ZQKVStorageTypeMixed);
  ASSERT_TRUE(storage->saveItemWithKey("small", bytesOf("abc")));
  // Rows as a storage with multi-gigabyte values would have them.
  Manifest manifest(dir());
  // Values follow the schema's column order. Both rows are inline, with sizes above the 32-bit
  // range (3e9 and 2.5e9).
  ASSERT_EQ(manifest.exec("insert into manifest values ('big1', null, 3000000000, x'00', 1, 1, null), "
                          "('big2', null, 2500000000, x'00', 2, 2, null)"),
            SQLITE_OK);
  // 3,000,000,000 + 2,500,000,000 + 3, summed without overflowing.
  EXPECT_EQ(storage->getItemsSize(), 5500000003LL);
  EXPECT_EQ(storage->getItemInfoForKey("big1")->size, 3000000000LL);
  EXPECT_TRUE(storage->removeItemsLargerThanSize(2600000000LL));
  EXPECT_FALSE(storage->itemExistsForKey("big1"));
  // After big1 is gone the total is 2,500,000,003, just over the limit. big2 has the oldest access
  // time (2), so it goes first and leaves the 3-byte "small".
  EXPECT_TRUE(storage->removeItemsToFitSize(2500000000LL));
  EXPECT_EQ(storage->getItemsSize(), 3);
}

TEST_F(KVStorageTest, ACorruptManifestAtCreationIsResetAndTheStorageStartsEmpty) {
  std::filesystem::create_directories(dir() + "/data");
  for (auto name : {"manifest.sqlite", "manifest.sqlite-wal", "manifest.sqlite-shm"})
    std::ofstream(dir() + "/" + name) << std::string(4096, 'x');
  std::ofstream(dir() + "/data/orphan") << "old value";

  ns::LogCapture logs;
  auto storage = open(ZQKVStorageTypeMixed);
  ASSERT_NE(storage, nullptr);
  // 26 is SQLite's "not a database" error code, raised by the files filled with 'x'. The storage
  // logs it, deletes the database, and starts a new one.
  EXPECT_TRUE(logs.contains("sqlite exec error (26)"));
  EXPECT_EQ(storage->getItemsCount(), 0);
  // The orphan value file is moved out of `data` and later deleted from `trash`, so a reset store
  // holds no old values.
  EXPECT_TRUE(listDirectory(dir() + "/data").empty());
  EXPECT_TRUE(eventually([&] { return listDirectory(dir() + "/trash").empty(); }));
  EXPECT_TRUE(storage->saveItemWithKey("k", bytesOf("v")));
}

TEST_F(KVStorageTest, AfterEightFailedOpensTheStorageStopsRetryingAndRetriesAreTwoSecondsApart) {
  useManualClock();
  auto storage = open(ZQKVStorageTypeMixed);
  ASSERT_TRUE(storage->saveItemWithKey("kept", bytesOf("value")));
  // Take the folder away and put a plain file in its place: the database cannot open there.
  std::filesystem::rename(dir(), dir("moved"));
  // A plain file at the folder's path makes every database open fail with code 14, SQLite's
  // cannot-open error.
  std::ofstream(dir()) << "not a folder";

  ns::LogCapture logs;
  // Counts only the open-failure lines from the storage's open routine, so the number of logged
  // failures equals the number of open attempts.
  auto opens = [&] {
    std::size_t n = 0;
    for (auto& line : logs.lines())
      if (line.find("-[ZQKVStorage _dbOpen] line:") == 0 && line.find("sqlite open failed (14).") != std::string::npos) ++n;
    return n;
  };
  EXPECT_FALSE(storage->removeAllItems());
  EXPECT_EQ(opens(), 1u);
  // While the database cannot be opened, the count and the byte total both return -1.
  EXPECT_EQ(storage->getItemsCount(), -1);
  EXPECT_EQ(storage->getItemsSize(), -1);
  EXPECT_FALSE(storage->saveItemWithKey("k", bytesOf("v")));
  EXPECT_EQ(storage->getItemForKey("kept"), nullptr);
  advance(1.9);
  EXPECT_EQ(storage->getItemsCount(), -1);
  EXPECT_EQ(opens(), 1u) << "no retry within 2 s of a failure";
  for (std::size_t attempt = 2; attempt <= 8; ++attempt) {
    // Each step of 2.1 seconds passes the retry interval and triggers exactly one more attempt, up
    // to 8 in all.
    advance(2.1);
    EXPECT_EQ(storage->getItemsCount(), -1);
    EXPECT_EQ(opens(), attempt);
  }
  advance(60);
  EXPECT_EQ(storage->getItemsCount(), -1);
  EXPECT_FALSE(storage->itemExistsForKey("kept"));
  EXPECT_EQ(opens(), 8u) << "given up after 8 failures";

  // Even with the folder back, this storage has given up; a new one opens it.
  std::filesystem::remove(dir());
  std::filesystem::rename(dir("moved"), dir());
  advance(60);
  EXPECT_EQ(storage->getItemsCount(), -1);
  EXPECT_EQ(opens(), 8u);
  // Releases the failed store before opening a new one on the restored folder, which opens
  // normally and still has the saved value.
  storage.reset();
  auto reopened = open(ZQKVStorageTypeMixed);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->getItemValueForKey("kept"), bytesOf("value"));
}

TEST_F(KVStorageTest, AStorageThatFailedToOpenReopensOnTheFirstCallAfterTwoSeconds) {
  useManualClock();
  auto storage = open(ZQKVStorageTypeMixed);
  std::filesystem::rename(dir(), dir("moved"));
  std::ofstream(dir()) << "not a folder";
  EXPECT_FALSE(storage->removeAllItems());
  std::filesystem::remove(dir());
  std::filesystem::rename(dir("moved"), dir());
  // The folder is back, but it is less than 2 seconds since the failure, so the storage does not
  // try to open yet.
  EXPECT_EQ(storage->getItemsCount(), -1);
  advance(2.5);
  // The first call after the retry interval opens the database and succeeds.
  EXPECT_EQ(storage->getItemsCount(), 0);
  EXPECT_TRUE(storage->saveItemWithKey("k", bytesOf("v")));
}

TEST_F(KVStorageTest, ErrorLogsCanBeSilenced) {
  useManualClock();
  auto storage = open(ZQKVStorageTypeMixed);
  // Error logging is on by default.
  EXPECT_TRUE(storage->errorLogsEnabled());
  storage->setErrorLogsEnabled(false);
  std::filesystem::rename(dir(), dir("moved"));
  std::ofstream(dir()) << "not a folder";
  ns::LogCapture logs;
  EXPECT_FALSE(storage->removeAllItems());
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(KVStorageTest, AWriteLockHeldElsewhereFailsManyKeyDeletesInsteadOfReportingSuccess) {
  auto storage = open(ZQKVStorageTypeSQLite);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(storage->saveItemWithKey("k" + std::to_string(i), bytesOf("v")));
  Manifest other(dir());
  // A second connection holds the write lock, so the storage cannot delete. Multi-key, time-based
  // and count-based removals must all return false.
  ASSERT_EQ(other.exec("begin immediate"), SQLITE_OK);
  storage->setErrorLogsEnabled(false);
  EXPECT_FALSE(storage->removeItemForKeys({"k0", "k1"}));
  EXPECT_FALSE(storage->removeItemsEarlierThanTime(2000000000));
  EXPECT_FALSE(storage->removeItemsToFitCount(1));
  ASSERT_EQ(other.exec("rollback"), SQLITE_OK);
  // After the lock is released all four rows are still there, which confirms nothing was deleted
  // while the lock was held.
  EXPECT_EQ(storage->getItemsCount(), 4);
  EXPECT_TRUE(storage->removeItemForKeys({"k0", "k1"}));
  EXPECT_EQ(storage->getItemsCount(), 2);
}

TEST_F(KVStorageTest, TemporaryFilesLeftByACrashedRunAreCleanedUpAtTheNextOpen) {
  auto first = open(ZQKVStorageTypeMixed);
  ASSERT_TRUE(first->saveItemWithKey("k", patternBytes(100, 1), "value-file", std::nullopt));
  first.reset();
  // Stands in for a value file that a crashed run left half-written, using the temporary-file
  // prefix that saves refuse as a file name.
  std::ofstream(dir() + "/data/.zqkv-tmp-0123456789abcdef-7") << "half a value";
  auto second = open(ZQKVStorageTypeMixed);
  // Cleanup happens after the open returns, so the test polls until the file is gone. The real
  // value file and its value are kept.
  EXPECT_TRUE(eventually([&] { return !exists(dir() + "/data/.zqkv-tmp-0123456789abcdef-7"); }));
  EXPECT_EQ(listDirectory(dir() + "/data"), std::vector<std::string>{"value-file"});
  EXPECT_EQ(second->getItemValueForKey("k"), patternBytes(100, 1));
}

}  // namespace
