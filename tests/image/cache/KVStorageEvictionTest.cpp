/*
 * Exercises the eviction paths of ZQKVStorage: fitting to a byte total or an entry count, removing
 * by size or by time, and removing everything with or without progress reports. The fixture
 * switches to the manual clock, so `advance` alone sets the timestamps that decide which entry is
 * least recently read. `filled` builds numbered entries one second apart. `keys` and
 * `expectFilesMatchRows` read the manifest through `Manifest` rather than through the storage, so
 * checking the result leaves every access time unchanged. After each eviction the tests check both
 * the remaining rows and the files in `data`.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "CacheTestSupport.h"
#include "image/cache/ZQKVStorage.h"

using namespace cachetest;

namespace {

// Passed as a limit so large that nothing can pass it, for the time and count variants that take
// an `int`.
constexpr int kInt32Max = std::numeric_limits<int>::max();
// The same "no limit" value for the 64-bit size limits.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

class KVStorageEvictionTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    // Under the manual clock, saves and reads take their timestamps only from `advance`, so the
    // order of access times is fixed by the test.
    useManualClock();
  }
  std::string dir() const { return root + "/kv"; }
  // Saves `count` entries a second apart (so each is read later than the one before), every
  // third in a file.
  std::shared_ptr<ZQKVStorage> filled(int count, ZQKVStorageType type = ZQKVStorageTypeMixed, std::size_t size = 10) {
    auto storage = ZQKVStorage::initWithPath(dir(), type);
    for (int i = 0; i < count; ++i) {
      // With the mixed type only every third index gets a file; for `filled(10)` these are k000,
      // k003, k006 and k009. The file type gives every entry a file, and the SQLite type never
      // names one.
      std::string name = (type == ZQKVStorageTypeFile || (type == ZQKVStorageTypeMixed && i % 3 == 0))
                             ? "file" + std::to_string(i)
                             : "";
      EXPECT_TRUE(storage->saveItemWithKey(key(i), patternBytes(size, i), name, std::nullopt));
      // One second between saves gives every entry a distinct access time, so least-recently-read
      // order is the same as index order.
      advance(1);
    }
    return storage;
  }
  static std::string key(int i) {
    char buf[16];
    // Zero padding to three digits (7 becomes "k007") keeps key order the same as index order up
    // to 999.
    std::snprintf(buf, sizeof buf, "k%03d", i);
    return buf;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    // Reads rows straight from the manifest, so listing keys does not count as a read and does not
    // change eviction order.
    for (auto& row : Manifest(dir()).rows()) out.push_back(row.key);
    return out;
  }
  // Every remaining file belongs to a remaining row and the other way round.
  void expectFilesMatchRows() const {
    std::vector<std::string> named;
    for (auto& row : Manifest(dir()).rows())
      if (row.filename) named.push_back(*row.filename);
    // Sorted before being compared with the listing of `data`, so the check does not depend on row
    // order.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(listDirectory(dir() + "/data"), named);
  }
};

// Entries of 10, 20 and 30 bytes (60 in all) are read in that order. Fitting to 25 removes "ten"
// (50 left), then "twenty" (30 left, its file deleted), then "thirty", because 30 is still above
// 25. Even an entry larger than the limit on its own is not kept.
TEST_F(KVStorageEvictionTest, FitToSizeRemovesLeastRecentlyReadFirstEvenAnEntryLargerThanTheLimit) {
  auto storage = ZQKVStorage::initWithPath(dir(), ZQKVStorageTypeMixed);
  ASSERT_TRUE(storage->saveItemWithKey("ten", patternBytes(10, 1)));
  ASSERT_TRUE(storage->saveItemWithKey("twenty", patternBytes(20, 2), "twenty-file", std::nullopt));
  ASSERT_TRUE(storage->saveItemWithKey("thirty", patternBytes(30, 3)));
  for (auto k : {"ten", "twenty", "thirty"}) {
    advance(1);
    ASSERT_NE(storage->getItemForKey(k), nullptr);
  }
  // The whole store ends up empty here, yet the call still reports success.
  EXPECT_TRUE(storage->removeItemsToFitSize(25));
  EXPECT_EQ(storage->getItemsSize(), 0);
  EXPECT_TRUE(listDirectory(dir() + "/data").empty());
}

TEST_F(KVStorageEvictionTest, FitToSizeStopsOnceTheTotalFits) {
  // Ten 10-byte entries make 100 bytes. Fitting to exactly 100 removes nothing, which shows the
  // limit is inclusive.
  auto storage = filled(10);  // 100 bytes
  EXPECT_TRUE(storage->removeItemsToFitSize(100));
  EXPECT_TRUE(storage->removeItemsToFitSize(kInt64Max));
  EXPECT_EQ(storage->getItemsCount(), 10);
  // Reading the oldest entry makes it the newest.
  ASSERT_NE(storage->getItemForKey(key(0)), nullptr);
  // After reading k000, the read order is k001…k009 and then k000. Removing k001–k004 takes 100
  // bytes down to 60, which is at most 65, so eviction stops with k005–k009 and k000 left.
  EXPECT_TRUE(storage->removeItemsToFitSize(65));
  EXPECT_EQ(keys(), (std::vector<std::string>{key(0), key(5), key(6), key(7), key(8), key(9)}));
  expectFilesMatchRows();
}

TEST_F(KVStorageEvictionTest, FitToCountRemovesTheOldestInBatches) {
  auto storage = filled(40);
  EXPECT_TRUE(storage->removeItemsToFitCount(40));
  EXPECT_TRUE(storage->removeItemsToFitCount(kInt32Max));
  EXPECT_EQ(storage->getItemsCount(), 40);
  // Only the 10 most recently read entries remain, k030–k039; the 30 oldest are gone.
  EXPECT_TRUE(storage->removeItemsToFitCount(10));
  std::vector<std::string> expected;
  for (int i = 30; i < 40; ++i) expected.push_back(key(i));
  EXPECT_EQ(keys(), expected);
  expectFilesMatchRows();
}

// Each case runs on a fresh store of five entries. A size or count limit of 0 or below empties it,
// removing entries larger than 0 bytes removes all of them, and an earliest time of 0 removes
// none.
TEST_F(KVStorageEvictionTest, LimitsAtOrBelowZeroEmptyAndNoLimitKeepsEverything) {
  struct Case {
    const char* name;
    std::function<bool(ZQKVStorage&)> op;
    int remaining;
  };
  const Case cases[] = {
      {"larger than 0", [](ZQKVStorage& s) { return s.removeItemsLargerThanSize(0); }, 0},
      {"larger than no limit", [](ZQKVStorage& s) { return s.removeItemsLargerThanSize(kInt64Max); }, 5},
      {"earlier than no limit", [](ZQKVStorage& s) { return s.removeItemsEarlierThanTime(kInt32Max); }, 0},
      {"earlier than 0", [](ZQKVStorage& s) { return s.removeItemsEarlierThanTime(0); }, 5},
      {"fit size 0", [](ZQKVStorage& s) { return s.removeItemsToFitSize(0); }, 0},
      {"fit count 0", [](ZQKVStorage& s) { return s.removeItemsToFitCount(0); }, 0},
      {"fit count -3", [](ZQKVStorage& s) { return s.removeItemsToFitCount(-3); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folder left by the previous case so each case starts from the same five entries.
    std::filesystem::remove_all(dir());
    auto storage = filled(5);
    EXPECT_TRUE(c.op(*storage));
    EXPECT_EQ(storage->getItemsCount(), c.remaining);
    expectFilesMatchRows();
  }
}

TEST_F(KVStorageEvictionTest, LargerThanAndEarlierThanRemoveRowsWithTheirFiles) {
  for (auto type : {ZQKVStorageTypeFile, ZQKVStorageTypeMixed, ZQKVStorageTypeSQLite}) {
    SCOPED_TRACE(type);
    std::filesystem::remove_all(dir());
    auto storage = ZQKVStorage::initWithPath(dir(), type);
    // Every access time below is measured from this start; entry i is saved at start + 10·i.
    std::int32_t start = static_cast<std::int32_t>(clock->wallTime());
    for (int i = 0; i < 6; ++i) {
      // The SQLite type stores inline only, so it gets no file name; the other types put every
      // value in a file.
      std::string name = type == ZQKVStorageTypeSQLite ? "" : "f" + std::to_string(i);
      ASSERT_TRUE(storage->saveItemWithKey(key(i), patternBytes(10 * (i + 1), i), name, std::nullopt));
      advance(10);
    }
    // Entries are 10·(i+1) bytes, so a limit of 40 is strictly exceeded only by the last two.
    EXPECT_TRUE(storage->removeItemsLargerThanSize(40));  // k004 and k005 are 50 and 60 bytes
    EXPECT_EQ(keys(), (std::vector<std::string>{key(0), key(1), key(2), key(3)}));
    // k002 was saved at exactly start + 20 and survives, so only times strictly before the limit
    // are removed.
    EXPECT_TRUE(storage->removeItemsEarlierThanTime(start + 20));  // k000 and k001 were read before
    EXPECT_EQ(keys(), (std::vector<std::string>{key(2), key(3)}));
    expectFilesMatchRows();
  }
}

// Comparing inode numbers shows that the `data` folder was replaced by a new one rather than
// emptied in place. The call returns before the old contents, moved to `trash`, are deleted, which
// is why the test polls `trash` until it is empty.
TEST_F(KVStorageEvictionTest, RemoveAllReturnsAtOnceAndEmptiesTheMovedDataInTheBackground) {
  auto storage = filled(9);
  struct stat before;
  ASSERT_EQ(::stat((dir() + "/data").c_str(), &before), 0);
  EXPECT_TRUE(storage->removeAllItems());
  struct stat after;
  ASSERT_EQ(::stat((dir() + "/data").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "a fresh data folder replaced the old one";
  EXPECT_TRUE(listDirectory(dir() + "/data").empty());
  EXPECT_EQ(storage->getItemsCount(), 0);
  EXPECT_TRUE(eventually([&] { return listDirectory(dir() + "/trash").empty(); }));
  // The new `data` folder is usable at once for a value stored in a file.
  EXPECT_TRUE(storage->saveItemWithKey("again", bytesOf("v"), "again-file", std::nullopt));
}

// With 70 entries, progress is reported after each batch of 32 and once for the remainder:
// (32,70), (64,70), (70,70). The end block is called once with `false`.
TEST_F(KVStorageEvictionTest, RemoveAllWithProgressReportsEveryBatchOfThirtyTwo) {
  auto storage = filled(70);
  std::vector<std::pair<int, int>> progress;
  std::vector<bool> ends;
  storage->removeAllItemsWithProgressBlock([&](int removed, int total) { progress.emplace_back(removed, total); },
                                           [&](bool error) { ends.push_back(error); });
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{32, 70}, {64, 70}, {70, 70}}));
  EXPECT_EQ(ends, std::vector<bool>{false});
  EXPECT_EQ(storage->getItemsCount(), 0);
  expectFilesMatchRows();

  progress.clear();
  ends.clear();
  storage->removeAllItemsWithProgressBlock([&](int removed, int total) { progress.emplace_back(removed, total); },
                                           [&](bool error) { ends.push_back(error); });
  // An already empty store reports no progress but still calls the end block once.
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(ends, std::vector<bool>{false});
  // Both blocks may be null.
  storage->removeAllItemsWithProgressBlock(nullptr, nullptr);
}

// The first two calls remove nothing (400,000 bytes and 200 rows already fit), and the database
// file keeps its size. Removing 190 rows does trigger a checkpoint: the file grows by more than
// 100,000 bytes as logged pages are copied into it.
TEST_F(KVStorageEvictionTest, BulkDeletesCheckpointTheWriteAheadLogAndNoOpsDoNot) {
  // 200 rows of 2 KB stay in the log (below the automatic checkpoint) until a checkpoint copies
  // them into the database file.
  auto storage = filled(200, ZQKVStorageTypeSQLite, 2000);
  auto databaseSize = [&] {
    struct stat st;
    // -1 marks a failed `stat`, so a missing file never matches a real size.
    return ::stat((dir() + "/manifest.sqlite").c_str(), &st) == 0 ? st.st_size : -1;
  };
  auto before = databaseSize();
  EXPECT_TRUE(storage->removeItemsToFitSize(400000));
  EXPECT_TRUE(storage->removeItemsToFitCount(200));
  EXPECT_EQ(databaseSize(), before) << "nothing to remove, no checkpoint";
  EXPECT_TRUE(storage->removeItemsToFitCount(10));
  EXPECT_GT(databaseSize(), before + 100000);
  EXPECT_EQ(storage->getItemsCount(), 10);
}

}  // namespace
