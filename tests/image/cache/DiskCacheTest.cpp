/*
 * Checks the disk cache built on a key-value storage with a sqlite manifest. Creation refuses an
 * empty path and hands out one shared instance per folder until its last owner lets go. Values no
 * larger than the inline threshold stay in manifest rows, and larger ones go to files under data/.
 * Objects are encoded by default archiving or custom blocks, and a failing encode saves nothing
 * while a failing decode reads as a miss. Limits are applied on each write, on explicit trims and
 * on a timed pass driven by the manual clock. After the terminate notification or closeAll the
 * cache detaches, and its data stays on disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>

#include "CacheTestSupport.h"
#include "image/cache/ZQDiskCache.h"
#include "platform/core/Exception.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"

using namespace cachetest;

namespace {

// Objects of a class that archives itself through the cache's callbacks.
class Note : public objc::Object {
 public:
  // A platform object that default archiving cannot encode, so tests that store it install their
  // own archive and unarchive blocks.
  explicit Note(std::string text) : text(std::move(text)) {}
  std::string text;
};

// The default count and cost limits equal this value, so passing it to a trim or limit removes
// nothing.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

class DiskCacheTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    ns::Sandbox::configure(root + "/container", root + "/device");
  }
  void TearDown() override {
    // Reopens the process-wide state before the scratch folder goes, so a closeAll or terminate
    // notification in one test leaves later tests able to open storages.
    ZQDiskCache::reopenForTesting();
    CacheTest::TearDown();
  }
  std::string dir(const std::string& sub = "disk") const { return root + "/" + sub; }
  // Values are the bytes themselves, so sizes are exact.
  static void storeBytesAsIs(ZQDiskCache& cache) {
    // Stores a data value's bytes unchanged and refuses any other value, so an entry's cost equals
    // its byte count and the worked sizes below are exact.
    cache.setCustomArchiveBlock([](const ns::Value& object) -> std::optional<ns::Bytes> {
      if (auto bytes = object.bytes()) return *bytes;
      return std::nullopt;
    });
    cache.setCustomUnarchiveBlock([](const ns::Bytes& data) { return ns::Value::data(data); });
  }
};

TEST_F(DiskCacheTest, CreationNeedsAPathAndGivesOneCachePerFolder) {
  try {
    // A bare init raises objc::Exception with this name and reason; reaching ADD_FAILURE means
    // nothing was raised.
    ZQDiskCache::init();
    ADD_FAILURE();
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), "ZQDiskCache init error");
    EXPECT_EQ(e.reason(),
              "ZQDiskCache must be initialized with a path. Use 'initWithPath:' or 'initWithPath:inlineThreshold:' "
              "instead.");
  }
  EXPECT_EQ(ZQDiskCache::initWithPath(""), nullptr);

  auto first = ZQDiskCache::initWithPath(dir());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->inlineThreshold(), 20480u);
  EXPECT_EQ(first->autoTrimInterval(), 60.0);
  EXPECT_EQ(first->countLimit(), kNoLimit);
  EXPECT_EQ(first->costLimit(), kNoLimit);
  EXPECT_EQ(first->ageLimit(), std::numeric_limits<double>::max());
  EXPECT_EQ(first->freeDiskSpaceLimit(), 0u);
  // While the first instance lives, the same folder returns it and the threshold 0 of the second
  // call has no effect.
  EXPECT_EQ(ZQDiskCache::initWithPath(dir(), 0), first) << "the threshold of a second call is ignored";
  EXPECT_NE(ZQDiskCache::initWithPath(dir("other")), first);
  std::weak_ptr<ZQDiskCache> weak = first;
  first.reset();
  // Once its last owner is gone the instance expires, so the next call builds a new cache and the
  // threshold 0 now applies.
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));
  auto second = ZQDiskCache::initWithPath(dir(), 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->inlineThreshold(), 0u);
}

TEST_F(DiskCacheTest, ConcurrentCreationForOneFolderYieldsOneCache) {
  std::vector<std::shared_ptr<ZQDiskCache>> made(8);
  std::vector<std::thread> threads;
  // Eight threads race to create the same folder's cache, and all must end up with one pointer.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { made[i] = ZQDiskCache::initWithPath(dir()); });
  for (auto& t : threads) t.join();
  for (auto& cache : made) EXPECT_EQ(cache, made[0]);
}

TEST_F(DiskCacheTest, ValuesUpToTheThresholdStayInlineAndLargerOnesGoToMD5NamedFiles) {
  auto cache = ZQDiskCache::initWithPath(dir());
  storeBytesAsIs(*cache);
  // 20480 bytes equals the threshold and stays inline; 20481 is one byte over and goes to a file,
  // so the total cost is 20480 + 20481 = 40961.
  cache->setObject(ns::Value::data(patternBytes(20480, 1)), "inline");
  cache->setObject(ns::Value::data(patternBytes(20481, 2)), "abc");
  Manifest manifest(dir());
  EXPECT_FALSE(manifest.row("inline")->filename.has_value());
  EXPECT_EQ(manifest.row("inline")->inlineLength, 20480);
  // The manifest row names the file, and that file is the only one in the data folder.
  EXPECT_EQ(manifest.row("abc")->filename, std::optional<std::string>("900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_EQ(listDirectory(dir() + "/data"), std::vector<std::string>{"900150983cd24fb0d6963f7d28e17f72"});
  EXPECT_EQ(*cache->objectForKey("abc").bytes(), patternBytes(20481, 2));
  EXPECT_EQ(*cache->objectForKey("inline").bytes(), patternBytes(20480, 1));
  EXPECT_EQ(cache->totalCount(), 2);
  EXPECT_EQ(cache->totalCost(), 40961);
}

TEST_F(DiskCacheTest, ThresholdZeroKeepsEverythingInFilesAndTheLargestKeepsEverythingInline) {
  std::atomic<int> names{0};
  // Threshold 0 sends even a 1-byte value to a file; threshold kNoLimit keeps even a 100000-byte
  // value inline.
  auto files = ZQDiskCache::initWithPath(dir("files"), 0);
  auto rows = ZQDiskCache::initWithPath(dir("rows"), kNoLimit);
  for (auto* cache : {files.get(), rows.get()}) {
    storeBytesAsIs(*cache);
    // The file-name block is asked only for values written to files, so two calls come from the
    // files cache and none from the rows cache.
    cache->setCustomFileNameBlock([&](const std::string& key) {
      ++names;
      return "named-" + key;
    });
    cache->setObject(ns::Value::data(patternBytes(1, 1)), "tiny");
    cache->setObject(ns::Value::data(patternBytes(100000, 2)), "huge");
  }
  EXPECT_EQ(listDirectory(dir("files") + "/data"), (std::vector<std::string>{"named-huge", "named-tiny"}));
  EXPECT_TRUE(listDirectory(dir("rows") + "/data").empty());
  EXPECT_EQ(names, 2) << "the all-inline cache never asks for a file name";
  EXPECT_EQ(*rows->objectForKey("huge").bytes(), patternBytes(100000, 2));
  EXPECT_EQ(*files->objectForKey("tiny").bytes(), patternBytes(1, 1));
}

TEST_F(DiskCacheTest, DefaultArchivingKeepsValuesAndRefusesObjectsItCannotCode) {
  auto cache = ZQDiskCache::initWithPath(dir());
  // Strings, an array mixing number, float and bool, raw data, null and a date all survive default
  // archiving unchanged.
  ns::Dictionary dict{{"name", "cache"},
                      {"sizes", ns::Array{1, 2.5, true}},
                      {"raw", ns::Value::data(bytesOf("xy"))},
                      {"none", ns::Value::null()},
                      {"when", ns::Value::date(1700000000.5)}};
  cache->setObject(dict, "dict");
  cache->setObject(ns::Value("text"), "string");
  EXPECT_TRUE(cache->objectForKey("dict").isEqual(dict));
  EXPECT_EQ(cache->objectForKey("string").str(), "text");
  // An object that does not code itself is not saved, and nothing is raised.
  cache->setObject(ns::Value(std::make_shared<Note>("n")), "object");
  EXPECT_FALSE(cache->containsObjectForKey("object"));
  // Bytes that are not an archive read as a miss.
  cache->setCustomArchiveBlock([](const ns::Value&) { return std::optional<ns::Bytes>(bytesOf("garbage")); });
  cache->setObject(ns::Value("x"), "garbage");
  cache->setCustomArchiveBlock(nullptr);
  EXPECT_TRUE(cache->containsObjectForKey("garbage"));
  EXPECT_TRUE(cache->objectForKey("garbage").isNil());
}

TEST_F(DiskCacheTest, ArchivingThatThrowsLeavesTheCacheUnchanged) {
  auto cache = ZQDiskCache::initWithPath(dir());
  cache->setObject(ns::Value("before"), "k");
  // An archive block that raises leaves the old value in place, and an unarchive block that throws
  // reads as a miss; once the default unarchiver is back, "before" reads again.
  cache->setCustomArchiveBlock([](const ns::Value&) -> std::optional<ns::Bytes> {
    objc::Exception::raise("NSInvalidArgumentException", "cannot archive");
  });
  EXPECT_NO_THROW(cache->setObject(ns::Value("after"), "k"));
  cache->setCustomArchiveBlock(nullptr);
  cache->setCustomUnarchiveBlock([](const ns::Bytes&) -> ns::Value { throw std::runtime_error("broken"); });
  EXPECT_TRUE(cache->objectForKey("k").isNil());
  cache->setCustomUnarchiveBlock(nullptr);
  EXPECT_EQ(cache->objectForKey("k").str(), "before");
}

TEST_F(DiskCacheTest, NilObjectsRemoveAndEmptyKeysDoNothing) {
  auto cache = ZQDiskCache::initWithPath(dir());
  cache->setObject(ns::Value("v"), "k");
  // An empty key is ignored, so the count stays at 1.
  cache->setObject(ns::Value("v"), "");
  EXPECT_EQ(cache->totalCount(), 1);
  cache->setObject(ns::Value(), "k");
  EXPECT_FALSE(cache->containsObjectForKey("k"));
  EXPECT_FALSE(cache->containsObjectForKey(""));
  EXPECT_TRUE(cache->objectForKey("").isNil());
  cache->removeObjectForKey("");
  cache->setObject(ns::Value("v"), "a");
  cache->setObject(ns::Value("v"), "b");
  cache->removeObjectForKey("a");
  EXPECT_EQ(cache->totalCount(), 1);
  cache->removeAllObjects();
  EXPECT_EQ(cache->totalCount(), 0);
}

TEST_F(DiskCacheTest, ExtendedDataTravelsBesideTheValue) {
  auto cache = ZQDiskCache::initWithPath(dir());
  // Attached to a platform object.
  cache->setCustomArchiveBlock([](const ns::Value& object) -> std::optional<ns::Bytes> {
    auto note = object.as<Note>();
    return note ? std::optional<ns::Bytes>(bytesOf(note->text)) : std::nullopt;
  });
  cache->setCustomUnarchiveBlock([](const ns::Bytes& data) {
    return ns::Value(std::make_shared<Note>(std::string(data.begin(), data.end())));
  });
  ns::Value note(std::make_shared<Note>("hello"));
  // The extended data is attached to the object itself; it is stored beside the encoded value on
  // write and attached again to the decoded object on read.
  ZQDiskCache::setExtendedData(bytesOf("scale=2"), note);
  EXPECT_EQ(ZQDiskCache::getExtendedDataFromObject(note), bytesOf("scale=2"));
  cache->setObject(note, "note");
  ns::Value read = cache->objectForKey("note");
  ASSERT_TRUE(read.as<Note>());
  EXPECT_EQ(read.as<Note>()->text, "hello");
  EXPECT_EQ(ZQDiskCache::getExtendedDataFromObject(read), bytesOf("scale=2"));
  // Clearing the attachment and writing again stores no extended data, so the read object carries
  // none.
  ZQDiskCache::setExtendedData(std::nullopt, note);
  EXPECT_FALSE(ZQDiskCache::getExtendedDataFromObject(note));
  cache->setObject(note, "note");
  EXPECT_FALSE(ZQDiskCache::getExtendedDataFromObject(cache->objectForKey("note")));

  // Given beside a value that cannot carry an attachment.
  storeBytesAsIs(*cache);
  // For a data value that cannot hold an attachment, the extended data goes in as a separate
  // argument and comes back through the out parameter of objectForKey.
  cache->setObjectWithExtendedData(ns::Value::data(bytesOf("png bytes")), bytesOf("scale=3"), "image");
  std::optional<ns::Bytes> extended;
  EXPECT_EQ(*cache->objectForKey("image", &extended).bytes(), bytesOf("png bytes"));
  EXPECT_EQ(extended, bytesOf("scale=3"));
  EXPECT_FALSE(ZQDiskCache::getExtendedDataFromObject(ns::Value::data(bytesOf("png bytes"))));
  EXPECT_FALSE(ZQDiskCache::getExtendedDataFromObject(ns::Value()));
  ZQDiskCache::setExtendedData(bytesOf("x"), ns::Value());
}

TEST_F(DiskCacheTest, AnAttachmentDiesWithItsObject) {
  std::vector<std::weak_ptr<Note>> gone;
  // Two hundred attached objects are created and released; a new object afterwards has no
  // attachment.
  for (int i = 0; i < 200; ++i) {
    auto note = std::make_shared<Note>("n");
    ZQDiskCache::setExtendedData(bytesOf("data"), ns::Value(note));
    gone.push_back(note);
  }
  auto fresh = std::make_shared<Note>("fresh");
  EXPECT_FALSE(ZQDiskCache::getExtendedDataFromObject(ns::Value(fresh)));
}

TEST_F(DiskCacheTest, AWriteHoldsTheFolderToItsLimitsWithoutWaitingForTheTimedPass) {
  struct Case {
    const char* name;
    std::function<void(ZQDiskCache&)> limit;
    std::int64_t count;  // entries left after ten writes of 100 bytes, one a second
  };
  // Ten 100-byte writes one second apart: a count limit of 4 keeps k6 to k9; a cost limit of 650
  // keeps 6 × 100 = 600; with an age limit of 3 s, at the last write (t = 9) only the entries from
  // t = 6 to 9 are within 3 s.
  const std::vector<Case> cases = {
      {"count limit 4", [](ZQDiskCache& c) { c.setCountLimit(4); }, 4},
      {"cost limit 650 bytes", [](ZQDiskCache& c) { c.setCostLimit(650); }, 6},
      {"age limit 3 s", [](ZQDiskCache& c) { c.setAgeLimit(3); }, 4},
  };
  useManualClock();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = ZQDiskCache::initWithPath(dir("limits" + std::to_string(n++)));
    storeBytesAsIs(*cache);
    // The timed pass never comes during the writes.
    cache->setAutoTrimInterval(1e9);
    c.limit(*cache);
    for (int i = 0; i < 10; ++i) {
      cache->setObject(ns::Value::data(patternBytes(100, i)), "k" + std::to_string(i));
      advance(1);
    }
    EXPECT_EQ(cache->totalCount(), c.count);
    // The oldest went first; the newest is always kept.
    EXPECT_FALSE(cache->containsObjectForKey("k0"));
    EXPECT_TRUE(cache->containsObjectForKey("k9"));
  }
}

TEST_F(DiskCacheTest, TrimStepsFollowTheirLimits) {
  useManualClock();
  auto cache = ZQDiskCache::initWithPath(dir());
  storeBytesAsIs(*cache);
  for (int i = 0; i < 10; ++i) {
    cache->setObject(ns::Value::data(patternBytes(100, i)), "k" + std::to_string(i));
    advance(1);
  }
  // Trims with no-limit values remove nothing, and all 10 entries remain.
  cache->trimToCost(kNoLimit);
  cache->trimToCount(kNoLimit);
  cache->trimToAge(std::numeric_limits<double>::max());
  EXPECT_EQ(cache->totalCount(), 10);
  // Ten 100-byte entries cost 1000; trimming to 750 removes the three oldest, leaving 700.
  cache->trimToCost(750);
  EXPECT_EQ(cache->totalCount(), 7);
  cache->trimToCount(5);
  EXPECT_EQ(cache->totalCount(), 5);
  // Counting down to 5 removes k3 and k4 next, the oldest remaining.
  EXPECT_FALSE(cache->containsObjectForKey("k4"));
  advance(100);
  // Reading k9 at t = 110 refreshes its access time, so it is the only entry younger than 50 s and
  // survives the age trim; an age of zero then empties the cache.
  cache->objectForKey("k9");  // read now
  cache->trimToAge(50);
  EXPECT_EQ(cache->totalCount(), 1);
  EXPECT_TRUE(cache->containsObjectForKey("k9"));
  cache->trimToAge(0);
  EXPECT_EQ(cache->totalCount(), 0);
}

TEST_F(DiskCacheTest, TheTimerTrimsEverySixtySecondsByCostCountAgeAndFreeSpace) {
  useManualClock();
  auto cache = ZQDiskCache::initWithPath(dir());
  storeBytesAsIs(*cache);
  auto fill = [&](int n) {
    for (int i = 0; i < n; ++i) cache->setObject(ns::Value::data(patternBytes(100, i)), "k" + std::to_string(i));
  };
  fill(10);
  cache->setCostLimit(800);
  cache->setCountLimit(5);
  advance(59);
  EXPECT_EQ(cache->totalCount(), 10);
  // At 60 s the pass cuts cost from 1000 to 800 (eight entries), then count from 8 to 5; at 59 s
  // nothing has run yet.
  advance(1);  // 60 s: cost 1000 -> 800, count 8 -> 5
  EXPECT_TRUE(eventually([&] { return cache->totalCount() == 5; }));

  cache->setCountLimit(kNoLimit);
  cache->setCostLimit(kNoLimit);
  cache->setAgeLimit(90);
  cache->setObject(ns::Value::data(bytesOf("young")), "young");
  // The age limit of 90 s removes the five entries from t = 0 (120 s old) and keeps "young",
  // written at t = 60.
  advance(60);  // 120 s: the first five are 120 s old, "young" 60 s
  EXPECT_TRUE(eventually([&] { return cache->totalCount() == 1; }));
  EXPECT_TRUE(cache->containsObjectForKey("young"));

  cache->setAgeLimit(std::numeric_limits<double>::max());
  fill(4);
  // Asking for more free space than the volume can give empties the cache.
  cache->setFreeDiskSpaceLimit(std::numeric_limits<std::uint64_t>::max() / 2);
  advance(60);
  EXPECT_TRUE(eventually([&] { return cache->totalCount() == 0; }));

  // Asking for no more than is free keeps everything; 0 is off.
  cache->setFreeDiskSpaceLimit(1);
  fill(3);
  cache->setCountLimit(2);
  // Free space of 1 byte is already met, so the only trimming comes from the count limit of 2.
  advance(60);  // the count trim shows the pass ran
  EXPECT_TRUE(eventually([&] { return cache->totalCount() == 2; }));
  cache->setCountLimit(kNoLimit);
  cache->setFreeDiskSpaceLimit(0);
  cache->setAgeLimit(30);
  advance(30);
  fill(1);     // 270 s
  // With a 30 s age limit, by 300 s only the entry written at 270 s is still young enough.
  advance(30);  // 300 s: the two from 180 s go, the one from 270 s stays
  EXPECT_TRUE(eventually([&] { return cache->totalCount() == 1; }));
}

TEST_F(DiskCacheTest, TheTerminateNotificationDetachesTheStorage) {
  auto cache = ZQDiskCache::initWithPath(dir());
  cache->setObject(ns::Value("v"), "k");
  // After this notification reads miss, counts and costs are 0 and writes are dropped, but nothing
  // raises.
  ns::NotificationCenter::defaultCenter().postNotificationName("UIApplicationWillTerminateNotification");
  EXPECT_TRUE(cache->objectForKey("k").isNil());
  EXPECT_FALSE(cache->containsObjectForKey("k"));
  EXPECT_EQ(cache->totalCount(), 0);
  EXPECT_EQ(cache->totalCost(), 0);
  EXPECT_FALSE(cache->errorLogsEnabled());
  cache->setObject(ns::Value("w"), "k2");
  cache->removeAllObjects();
  cache->trimToAge(0);
  std::atomic<int> ended{-1};
  // A step-by-step removal on a detached cache still runs its end block, and reports an error.
  cache->removeAllObjectsWithProgressBlock(nullptr, [&](bool error) { ended = error; });
  EXPECT_TRUE(eventually([&] { return ended == 1; }));
  // The data stays on disk for the next run.
  auto storage = ZQKVStorage::initWithPath(dir(), ZQKVStorageTypeMixed);
  EXPECT_TRUE(storage->itemExistsForKey("k"));
  EXPECT_FALSE(storage->itemExistsForKey("k2"));
}

// When the process ends before its folder goes: every live cache lets go of its storage, and a
// cache asked for afterwards keeps nothing and makes no folder.
TEST_F(DiskCacheTest, AfterCloseAllNoCacheKeepsOrMakesAnything) {
  auto cache = ZQDiskCache::initWithPath(dir());
  cache->setObject(ns::Value("v"), "k");
  // closeAll detaches the live cache, so the later write is dropped and the count reads 0.
  ZQDiskCache::closeAll();
  cache->setObject(ns::Value("w"), "k2");
  EXPECT_EQ(cache->totalCount(), 0);
  auto late = ZQDiskCache::initWithPath(dir("late"));
  ASSERT_NE(late, nullptr);
  late->setObject(ns::Value("x"), "k");
  EXPECT_FALSE(late->containsObjectForKey("k"));
  // A cache created after closeAll stores nothing and never creates its folder.
  EXPECT_FALSE(exists(dir("late")));
  ZQDiskCache::reopenForTesting();  // the next run
  auto storage = ZQKVStorage::initWithPath(dir(), ZQKVStorageTypeMixed);
  EXPECT_TRUE(storage->itemExistsForKey("k"));
  EXPECT_FALSE(storage->itemExistsForKey("k2"));
}

TEST_F(DiskCacheTest, CallbackVariantsAnswerOnTheCachesQueue) {
  auto cache = ZQDiskCache::initWithPath(dir());
  std::mutex mutex;
  std::vector<std::string> events;
  auto record = [&](const std::string& what) {
    auto queue = dispatch::currentQueue();
    std::lock_guard lock(mutex);
    events.push_back(what + "@" + (queue ? queue->label() : "none"));
  };
  dispatch::Group group;
  auto track = [&] { group.enter(); };
  track();
  cache->setObject(ns::Value("v"), "k", [&] {
    record("set");
    group.leave();
  });
  // Waits for the write to finish before the queries, so they see k.
  EXPECT_TRUE(group.wait(core::Condition::kForever));
  track();
  cache->containsObjectForKey("k", [&](const std::string& key, bool contains) {
    record("contains " + key + (contains ? " yes" : " no"));
    group.leave();
  });
  track();
  cache->objectForKey("k", [&](const std::string& key, const ns::Value& object) {
    record("object " + key + " " + object.str());
    group.leave();
  });
  track();
  cache->totalCountWithBlock([&](std::int64_t n) {
    record("count " + std::to_string(n));
    group.leave();
  });
  track();
  cache->totalCostWithBlock([&](std::int64_t n) {
    record(n > 0 ? "cost" : "no cost");
    group.leave();
  });
  EXPECT_TRUE(group.wait(core::Condition::kForever));
  for (auto trim : {0, 1, 2}) {
    track();
    auto done = [&, trim] {
      record("trim " + std::to_string(trim));
      group.leave();
    };
    if (trim == 0) cache->trimToCount(kNoLimit, done);
    if (trim == 1) cache->trimToCost(kNoLimit, done);
    if (trim == 2) cache->trimToAge(std::numeric_limits<double>::max(), done);
  }
  EXPECT_TRUE(group.wait(core::Condition::kForever));
  track();
  cache->removeObjectForKey("k", [&](const std::string& key) {
    record("removed " + key);
    group.leave();
  });
  EXPECT_TRUE(group.wait(core::Condition::kForever));
  cache->setObject(ns::Value("v"), "k2");
  track();
  cache->removeAllObjectsWithBlock([&] {
    record("removed all");
    group.leave();
  });
  EXPECT_TRUE(group.wait(core::Condition::kForever));
  EXPECT_EQ(cache->totalCount(), 0);
  // Sorting the events checks which callbacks ran and on which queue, not the order in which they
  // ran.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{
                        "contains k yes@com.qordel.cache.disk", "cost@com.qordel.cache.disk",
                        "count 1@com.qordel.cache.disk", "object k v@com.qordel.cache.disk",
                        "removed all@com.qordel.cache.disk", "removed k@com.qordel.cache.disk",
                        "set@com.qordel.cache.disk", "trim 0@com.qordel.cache.disk", "trim 1@com.qordel.cache.disk",
                        "trim 2@com.qordel.cache.disk"}));

  // Progress and end of the step-by-step removal.
  for (int i = 0; i < 40; ++i) cache->setObject(ns::Value(i), "n" + std::to_string(i));
  std::vector<std::pair<int, int>> progress;
  track();
  cache->removeAllObjectsWithProgressBlock([&](int removed, int total) { progress.emplace_back(removed, total); },
                                           [&](bool error) {
                                             record(error ? "end error" : "end");
                                             group.leave();
                                           });
  EXPECT_TRUE(group.wait(core::Condition::kForever));
  // Forty entries are reported in two steps, 32 then the remaining 8, with the total as the second
  // number.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{32, 40}, {40, 40}}));
  EXPECT_EQ(events.back(), "end@com.qordel.cache.disk");
}

TEST_F(DiskCacheTest, CallbacksRunEvenWhenTheCallerDropsTheCacheAtOnce) {
  dispatch::Group group;
  {
    // The only owner goes at the end of this block, before the answers arrive; every callback must
    // still run, or the group wait would not return.
    auto cache = ZQDiskCache::initWithPath(dir());
    cache->setObject(ns::Value("v"), "k");
    for (int i = 0; i < 3; ++i) group.enter();
    cache->objectForKey("k", [&](const std::string&, const ns::Value&) { group.leave(); });
    cache->containsObjectForKey("k", [&](const std::string&, bool) { group.leave(); });
    cache->totalCountWithBlock([&](std::int64_t) { group.leave(); });
  }
  EXPECT_TRUE(group.wait(core::Condition::kForever));
}

TEST_F(DiskCacheTest, DescriptionNamesThePath) {
  auto cache = ZQDiskCache::initWithPath(dir());
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(cache.get()));
  EXPECT_EQ(cache->description(), std::string("<ZQDiskCache: ") + address + "> (" + dir() + ")");
  cache->setName("images");
  // Once a name is set, the description shows it before the path, separated by a colon.
  EXPECT_EQ(cache->description(), std::string("<ZQDiskCache: ") + address + "> (images:" + dir() + ")");
  // Error logging is on by default and can be switched off.
  EXPECT_TRUE(cache->errorLogsEnabled());
  cache->setErrorLogsEnabled(false);
  EXPECT_FALSE(cache->errorLogsEnabled());
}

}  // namespace
