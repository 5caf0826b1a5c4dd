/*
 * Checks the two-level cache facade, which puts a memory level in front of a disk level. A named
 * cache places its disk folder under the sandbox's Library/Caches; facades made on one folder
 * share a single disk level but each gets its own memory level. Reads ask memory first and copy
 * disk hits into memory. Writes reach memory at once and the disk either at once or before the
 * callback runs. Callbacks answered from memory run on the default-priority global queue;
 * callbacks answered from disk run on the disk cache's queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CacheTestSupport.h"
#include "image/cache/ZQCache.h"
#include "platform/core/Log.h"
#include "platform/foundation/Sandbox.h"

using namespace cachetest;

namespace {

class CacheFacadeTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    // The sandbox is pointed inside the scratch folder, so named caches land under root/container
    // and are removed with it in TearDown.
    ns::Sandbox::configure(root + "/container", root + "/device");
  }
};

TEST_F(CacheFacadeTest, CreationNeedsANameOrAPath) {
  ns::LogCapture logs;
  // A bare init gives no cache and logs the hint exactly once; empty names, empty paths and this
  // 2000-character path also yield null.
  EXPECT_EQ(ZQCache::init(), nullptr);
  EXPECT_EQ(logs.count("Use \"initWithName\" or \"initWithPath\" to create ZQCache instance."), 1u);
  EXPECT_EQ(ZQCache::initWithName(""), nullptr);
  EXPECT_EQ(ZQCache::initWithPath(""), nullptr);
  EXPECT_EQ(ZQCache::cacheWithPath(std::string(2000, 'x')), nullptr);

  auto named = ZQCache::cacheWithName("avatars");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name(), "avatars");
  // The name becomes the last path component under the container given to Sandbox::configure.
  EXPECT_EQ(named->diskCache()->path(), root + "/container/Library/Caches/avatars");
  EXPECT_EQ(named->memoryCache()->name(), "avatars");
  // By default, values up to 20480 bytes stay inline, the same default the disk cache tests
  // expect.
  EXPECT_EQ(named->diskCache()->inlineThreshold(), 20480u);
  char address[32];
  // The address is formatted with %p so the expected text matches the one description() prints.
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(named.get()));
  EXPECT_EQ(named->description(), std::string("<ZQCache: ") + address + "> (avatars)");

  // A second facade on the folder shares the disk level and gets its own memory level.
  auto again = ZQCache::cacheWithPath(root + "/container/Library/Caches/avatars");
  // Both facades resolve to one shared disk instance for the folder, while each creates its own
  // memory level.
  EXPECT_EQ(again->diskCache(), named->diskCache());
  EXPECT_NE(again->memoryCache(), named->memoryCache());
}

TEST_F(CacheFacadeTest, ReadsTryMemoryFirstAndPromoteDiskHits) {
  auto cache = ZQCache::cacheWithPath(root + "/facade");
  cache->setObject(ns::Value("value"), "k");
  EXPECT_TRUE(cache->memoryCache()->containsObjectForKey(ns::Value("k")));
  EXPECT_TRUE(cache->diskCache()->containsObjectForKey("k"));

  cache->memoryCache()->removeAllObjects();
  EXPECT_TRUE(cache->containsObjectForKey("k"));
  // A presence check answered from disk does not copy the value into memory; only objectForKey
  // promotes.
  EXPECT_FALSE(cache->memoryCache()->containsObjectForKey(ns::Value("k"))) << "presence does not promote";
  EXPECT_EQ(cache->objectForKey("k").str(), "value");
  EXPECT_EQ(cache->memoryCache()->objectForKey(ns::Value("k")).str(), "value");

  // A memory hit does not need the disk.
  cache->diskCache()->removeObjectForKey("k");
  // The key is now only in memory, and the read still succeeds, so the disk is never asked when
  // memory has the value.
  EXPECT_EQ(cache->objectForKey("k").str(), "value");

  // Setting a nil value works as a removal from both levels.
  cache->setObject(ns::Value(), "k");
  EXPECT_FALSE(cache->containsObjectForKey("k"));
  cache->setObject(ns::Value("a"), "a");
  cache->setObject(ns::Value("b"), "b");
  cache->removeObjectForKey("a");
  EXPECT_FALSE(cache->containsObjectForKey("a"));
  cache->removeAllObjects();
  EXPECT_FALSE(cache->containsObjectForKey("b"));
  // removeAllObjects also empties the disk level, so its count drops to 0.
  EXPECT_EQ(cache->diskCache()->totalCount(), 0);
}

TEST_F(CacheFacadeTest, CallbacksOfMemoryHitsRunOnAGlobalQueueAndDiskHitsOnTheDiskQueue) {
  auto cache = ZQCache::cacheWithPath(root + "/facade");
  cache->setObject(ns::Value("v"), "k");
  const auto caller = std::this_thread::get_id();
  struct Answer {
    std::atomic<bool> done{false};
    std::string queue;
    std::thread::id thread;
    std::string value;
  };
  // Records which queue ran the callback (empty label when none), which thread ran it and the
  // answer, then sets done last so the waiting loop sees the other fields filled.
  auto note = [](Answer& a, std::string value) {
    auto q = dispatch::currentQueue();
    a.queue = q ? q->label() : "";
    a.thread = std::this_thread::get_id();
    a.value = std::move(value);
    a.done = true;
  };

  Answer contains;
  cache->containsObjectForKey("k", [&](const std::string&, bool yes) { note(contains, yes ? "yes" : "no"); });
  ASSERT_TRUE(eventually([&] { return contains.done.load(); }));
  EXPECT_EQ(contains.value, "yes");
  // A memory answer comes on the default global queue, not synchronously on the caller's thread.
  EXPECT_EQ(contains.queue, dispatch::global(dispatch::Priority::Default)->label());
  EXPECT_NE(contains.thread, caller);

  Answer memoryHit;
  cache->objectForKey("k", [&](const std::string&, const ns::Value& v) { note(memoryHit, v.str()); });
  ASSERT_TRUE(eventually([&] { return memoryHit.done.load(); }));
  EXPECT_EQ(memoryHit.value, "v");
  EXPECT_EQ(memoryHit.queue, dispatch::global(dispatch::Priority::Default)->label());

  cache->memoryCache()->removeAllObjects();
  Answer diskHit;
  cache->objectForKey("k", [&](const std::string&, const ns::Value& v) {
    // Promotion is checked inside the callback, which shows the value is copied into memory before
    // the callback runs.
    note(diskHit, v.str() + (cache->memoryCache()->containsObjectForKey(ns::Value("k")) ? " promoted" : ""));
  });
  ASSERT_TRUE(eventually([&] { return diskHit.done.load(); }));
  EXPECT_EQ(diskHit.value, "v promoted");
  // A disk hit is answered on the disk cache's own queue, not the global one.
  EXPECT_EQ(diskHit.queue, "com.qordel.cache.disk");

  Answer diskContains;
  cache->memoryCache()->removeAllObjects();
  // With memory empty, the presence query falls through to disk and answers on the disk queue.
  cache->containsObjectForKey("k", [&](const std::string&, bool yes) { note(diskContains, yes ? "yes" : "no"); });
  ASSERT_TRUE(eventually([&] { return diskContains.done.load(); }));
  EXPECT_EQ(diskContains.value, "yes");
  EXPECT_EQ(diskContains.queue, "com.qordel.cache.disk");

  Answer miss;
  cache->objectForKey("missing", [&](const std::string&, const ns::Value& v) { note(miss, v.isNil() ? "nil" : "?"); });
  ASSERT_TRUE(eventually([&] { return miss.done.load(); }));
  // A missing key still calls back, with a nil value.
  EXPECT_EQ(miss.value, "nil");
}

TEST_F(CacheFacadeTest, WritesAndRemovalsWithCallbacksReachBothLevels) {
  auto cache = ZQCache::cacheWithPath(root + "/facade");
  std::atomic<int> step{0};
  // The memory write is synchronous; the callback marks the point where the disk write has
  // finished.
  cache->setObject(ns::Value("v"), "k", [&] { step = 1; });
  EXPECT_TRUE(cache->memoryCache()->containsObjectForKey(ns::Value("k"))) << "memory is written at once";
  ASSERT_TRUE(eventually([&] { return step == 1; }));
  EXPECT_TRUE(cache->diskCache()->containsObjectForKey("k"));

  // Removal clears memory at once and calls back with the removed key once the disk no longer
  // holds it.
  cache->removeObjectForKey("k", [&](const std::string& key) { step = key == "k" ? 2 : -1; });
  EXPECT_FALSE(cache->memoryCache()->containsObjectForKey(ns::Value("k")));
  ASSERT_TRUE(eventually([&] { return step == 2; }));
  EXPECT_FALSE(cache->diskCache()->containsObjectForKey("k"));

  for (int i = 0; i < 5; ++i) cache->setObject(ns::Value(i), "n" + std::to_string(i));
  // Memory is emptied synchronously, and the block runs after the disk is emptied too.
  cache->removeAllObjectsWithBlock([&] { step = 3; });
  EXPECT_EQ(cache->memoryCache()->totalCount(), 0u);
  ASSERT_TRUE(eventually([&] { return step == 3; }));
  EXPECT_EQ(cache->diskCache()->totalCount(), 0);

  for (int i = 0; i < 5; ++i) cache->setObject(ns::Value(i), "n" + std::to_string(i));
  std::atomic<int> lastProgress{0};
  // With five entries the last progress report reaches 5; the end block gets false when nothing
  // failed.
  cache->removeAllObjectsWithProgressBlock([&](int removed, int) { lastProgress = removed; },
                                           [&](bool error) { step = error ? -4 : 4; });
  EXPECT_EQ(cache->memoryCache()->totalCount(), 0u);
  ASSERT_TRUE(eventually([&] { return step == 4; }));
  EXPECT_EQ(lastProgress, 5);
}

}  // namespace
