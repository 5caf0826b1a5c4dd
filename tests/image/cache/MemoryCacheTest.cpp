/*
 * Exercises the in-memory cache's least-recently-used bookkeeping, its trims by cost, count and
 * age, the periodic trim timer, its response to memory-warning and background notifications, the
 * thread on which evicted objects are destroyed, and its consistency under concurrent use. Tracked
 * values write the destroying thread's id into an atomic slot owned by a DeathNote, so a test can
 * poll whether and where an evicted value died. QueueSpy is a key whose hash records the cache's
 * serial queue when it is hashed there, so a test can wait on that queue after a timer pass. Timer
 * and age tests run under the fixture's manual clock, which moves only on advance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "CacheTestSupport.h"
#include "image/cache/ZQMemoryCache.h"
#include "platform/foundation/NotificationCenter.h"

using namespace cachetest;

namespace {

// A cached object that notes which thread let it go.
class Tracked : public objc::Object {
 public:
  // Shares the slot with a DeathNote so the death can still be read after the cache drops its last
  // reference.
  explicit Tracked(std::shared_ptr<std::atomic<std::thread::id*>> diedOn) : diedOn_(std::move(diedOn)) {}
  // The id is heap-allocated so the atomic slot can hold it as a pointer; a non-null slot
  // therefore means the value was destroyed.
  ~Tracked() override { diedOn_->store(new std::thread::id(std::this_thread::get_id())); }

 private:
  std::shared_ptr<std::atomic<std::thread::id*>> diedOn_;
};

struct DeathNote {
  // Starts null and becomes non-null only when a Tracked made from this note is destroyed.
  std::shared_ptr<std::atomic<std::thread::id*>> slot = std::make_shared<std::atomic<std::thread::id*>>(nullptr);
  // Frees the id that Tracked's destructor stored; deleting null does nothing when the value never
  // died.
  ~DeathNote() { delete slot->load(); }
  // Wraps a new Tracked sharing this note's slot, to be stored as a cache value.
  ns::Value make() const { return ns::Value(std::make_shared<Tracked>(slot)); }
  bool died() const { return slot->load() != nullptr; }
  // Precondition: died() is true, because otherwise this dereferences a null pointer.
  std::thread::id thread() const { return *slot->load(); }
};

// A key that notes the cache's own queue when the cache hashes it there (as a trim pass does when
// it removes the entry), so a test can wait for that serial queue to drain.
class QueueSpy : public objc::Object {
 public:
  // Records the current queue only when its label matches the cache's memory queue, so hashing on
  // the test thread or on any other queue leaves seen_ unchanged.
  std::size_t hash() const override {
    auto queue = dispatch::currentQueue();
    if (queue && queue->label() == "com.qordel.cache.memory") {
      std::lock_guard lock(mutex_);
      seen_ = queue;
    }
    // Any constant hash stays consistent with equality, so the spy still works as a map key.
    return 7;
  }
  dispatch::QueueRef seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Both are mutable because hash() and seen() are const, yet the cache's queue writes seen_ while
  // the test thread reads it.
  mutable std::mutex mutex_;
  mutable dispatch::QueueRef seen_;
};

class MemoryCacheTest : public CacheTest {
 protected:
  // Returns the members of `all` that are present, in the order of `all`. It uses
  // containsObjectForKey, which does not refresh recency; the "presence is not use" case relies on
  // that.
  std::vector<std::string> keysInCache(const std::shared_ptr<ZQMemoryCache>& cache, const std::vector<std::string>& all) {
    std::vector<std::string> present;
    for (const auto& k : all)
      if (cache->containsObjectForKey(ns::Value(k))) present.push_back(k);
    return present;
  }
};

TEST_F(MemoryCacheTest, StartsWithTheDefaults) {
  auto cache = ZQMemoryCache::init();
  // Unset limits are the largest representable values, so nothing is trimmed until a limit is set.
  EXPECT_EQ(cache->countLimit(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(cache->costLimit(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(cache->ageLimit(), std::numeric_limits<double>::max());
  EXPECT_EQ(cache->autoTrimInterval(), 5.0);
  EXPECT_TRUE(cache->shouldRemoveAllObjectsOnMemoryWarning());
  EXPECT_TRUE(cache->shouldRemoveAllObjectsWhenEnteringBackground());
  EXPECT_FALSE(cache->releaseOnMainThread());
  EXPECT_TRUE(cache->releaseAsynchronously());
  EXPECT_EQ(cache->totalCount(), 0u);
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(cache.get()));
  // The description embeds the object's address as %p formats it, and gains a parenthesised name
  // only once one is set.
  EXPECT_EQ(cache->description(), std::string("<ZQMemoryCache: ") + address + ">");
  cache->setName("pictures");
  EXPECT_EQ(cache->description(), std::string("<ZQMemoryCache: ") + address + "> (pictures)");
}

TEST_F(MemoryCacheTest, CountLimitDropsTheLeastRecentlyUsedOnEachStore) {
  struct Case {
    const char* name;
    std::vector<std::string> ops;  // "+k" stores, "?k" reads, "=k" tests presence
    std::vector<std::string> left;
  };
  // With a count limit of 2, the third distinct key evicts the least recently used. For "a read
  // refreshes": a and b are stored, reading a leaves b oldest, so +c drops b and a and c remain.
  const Case cases[] = {
      {"plain order", {"+a", "+b", "+c"}, {"b", "c"}},
      {"a read refreshes", {"+a", "+b", "?a", "+c"}, {"a", "c"}},
      {"presence is not use", {"+a", "+b", "=a", "+c"}, {"b", "c"}},
      {"a store refreshes", {"+a", "+b", "+a", "+c"}, {"a", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = ZQMemoryCache::init();
    cache->setCountLimit(2);
    for (const auto& op : c.ops) {
      ns::Value key(op.substr(1));
      // A value is "v" plus the key, and the key is the op text after its first character.
      if (op[0] == '+') cache->setObject(ns::Value("v" + op.substr(1)), key);
      if (op[0] == '?') {
        EXPECT_FALSE(cache->objectForKey(key).isNil());
      }
      if (op[0] == '=') {
        EXPECT_TRUE(cache->containsObjectForKey(key));
      }
    }
    EXPECT_EQ(keysInCache(cache, {"a", "b", "c"}), c.left);
    EXPECT_EQ(cache->totalCount(), 2u);
  }
}

TEST_F(MemoryCacheTest, ReplacingAKeyAdjustsTheCostAndMakesItMostRecent) {
  auto cache = ZQMemoryCache::init();
  cache->setObject(ns::Value("1"), ns::Value("a"), 10);
  cache->setObject(ns::Value("2"), ns::Value("b"), 20);
  // Replacing "a" swaps its cost of 10 for 5: the total becomes 5 + 20 = 25 and the count stays 2.
  cache->setObject(ns::Value("3"), ns::Value("a"), 5);
  EXPECT_EQ(cache->totalCost(), 25u);
  EXPECT_EQ(cache->totalCount(), 2u);
  EXPECT_EQ(cache->objectForKey(ns::Value("a")).str(), "3");
  cache->setCountLimit(1);
  cache->setObject(ns::Value("4"), ns::Value("c"));
  // One store drops one entry: "b", now older than the replaced "a".
  EXPECT_EQ(keysInCache(cache, {"a", "b", "c"}), (std::vector<std::string>{"a", "c"}));
}

TEST_F(MemoryCacheTest, NilKeysAndObjectsAreIgnoredOrRemove) {
  auto cache = ZQMemoryCache::init();
  // A nil key stores nothing.
  cache->setObject(ns::Value("v"), ns::Value());
  EXPECT_EQ(cache->totalCount(), 0u);
  cache->setObject(ns::Value("v"), ns::Value("k"));
  // Storing a nil object under an existing key removes that key.
  cache->setObject(ns::Value(), ns::Value("k"));
  EXPECT_FALSE(cache->containsObjectForKey(ns::Value("k")));
  EXPECT_FALSE(cache->containsObjectForKey(ns::Value()));
  EXPECT_TRUE(cache->objectForKey(ns::Value()).isNil());
  // Removing with a nil key has no effect and does not fail.
  cache->removeObjectForKey(ns::Value());
  // Any value with equality can be a key.
  cache->setObject(ns::Value("by number"), ns::Value(42));
  cache->setObject(ns::Value("by data"), ns::Value::data(bytesOf("k")));
  // Stored under the integer 42 and found by the double 42.0, so numeric keys compare by value
  // across int and floating types.
  EXPECT_EQ(cache->objectForKey(ns::Value(42.0)).str(), "by number");
  EXPECT_EQ(cache->objectForKey(ns::Value::data(bytesOf("k"))).str(), "by data");
}

TEST_F(MemoryCacheTest, TrimsToZeroEmptyAndTrimToCostGoesOldestFirst) {
  auto cache = ZQMemoryCache::init();
  auto fill = [&] {
    for (int i = 0; i < 6; ++i) cache->setObject(ns::Value(i), ns::Value("k" + std::to_string(i)), 10);
  };
  fill();
  // Six entries of cost 10 total 60. Trimming to 35 removes the oldest until the total is at most
  // 35, so k0, k1 and k2 go and 30 remains.
  cache->trimToCost(35);
  EXPECT_EQ(cache->totalCost(), 30u);
  EXPECT_EQ(keysInCache(cache, {"k0", "k1", "k2", "k3", "k4", "k5"}), (std::vector<std::string>{"k3", "k4", "k5"}));
  cache->trimToCount(1);
  EXPECT_EQ(keysInCache(cache, {"k3", "k4", "k5"}), std::vector<std::string>{"k5"});
  // A zero limit empties the cache instead of being ignored.
  cache->trimToCount(0);
  EXPECT_EQ(cache->totalCount(), 0u);
  fill();
  cache->trimToCost(0);
  EXPECT_EQ(cache->totalCount(), 0u);
  EXPECT_EQ(cache->totalCost(), 0u);
  fill();
  cache->removeAllObjects();
  EXPECT_EQ(cache->totalCount(), 0u);
}

TEST_F(MemoryCacheTest, TrimToAgeRemovesEntriesUnusedForLongerOldestFirst) {
  useManualClock();
  auto cache = ZQMemoryCache::init();
  cache->setObject(ns::Value(1), ns::Value("old"));
  advance(10);
  cache->setObject(ns::Value(2), ns::Value("middle"));
  cache->setObject(ns::Value(3), ns::Value("read"));
  advance(10);
  // The read moves "read" to time 20, which is why it is 5 s old rather than 15.
  cache->objectForKey(ns::Value("read"));
  cache->setObject(ns::Value(4), ns::Value("new"));
  advance(5);
  // Ages now: old 25, middle 15, read 5, new 5.
  cache->trimToAge(15);
  EXPECT_EQ(keysInCache(cache, {"old", "middle", "read", "new"}), (std::vector<std::string>{"middle", "read", "new"}));
  cache->trimToAge(14.5);
  EXPECT_EQ(keysInCache(cache, {"middle", "read", "new"}), (std::vector<std::string>{"read", "new"}));
  // An age limit of 0 removes even the 5-second-old entries.
  cache->trimToAge(0);
  EXPECT_EQ(cache->totalCount(), 0u);
}

TEST_F(MemoryCacheTest, AStoreOverTheCostLimitQueuesATrimInsteadOfTrimmingInline) {
  auto cache = ZQMemoryCache::init();
  cache->setCostLimit(100);
  // Ten entries of cost 10 exactly reach the limit of 100, which does not cause a trim.
  for (int i = 0; i < 10; ++i) cache->setObject(ns::Value(i), ns::Value(i), 10);
  EXPECT_EQ(cache->totalCost(), 100u);
  // The total becomes 135 and the store returns before trimming. The queued trim drops the oldest
  // first, keys 0 to 3 (40), which leaves 95 with key 4 onward and the new key.
  cache->setObject(ns::Value(10), ns::Value(10), 35);
  EXPECT_TRUE(eventually([&] { return cache->totalCost() <= 100; }));
  EXPECT_EQ(cache->totalCost(), 95u);
  EXPECT_TRUE(cache->containsObjectForKey(ns::Value(10)));
  EXPECT_FALSE(cache->containsObjectForKey(ns::Value(3)));
  EXPECT_TRUE(cache->containsObjectForKey(ns::Value(4)));
}

TEST_F(MemoryCacheTest, TheTimerTrimsByCostCountAndAgeEveryFiveSeconds) {
  useManualClock();
  auto cache = ZQMemoryCache::init();
  auto spy = std::make_shared<QueueSpy>();
  // The spy is key 0, the oldest entry, so the first timer pass removes it on the cache's queue
  // and the hash it takes there records that queue.
  cache->setObject(ns::Value(0), ns::Value(spy), 10);
  for (int i = 1; i < 8; ++i) cache->setObject(ns::Value(i), ns::Value(i), 10);
  // Limits set after the stores: only the timer enforces them.
  cache->setCostLimit(60);
  cache->setCountLimit(4);
  cache->setAgeLimit(12);
  // At 4.9 s no pass has fired, and the setters above do not apply the limits themselves.
  advance(4.9);
  EXPECT_EQ(cache->totalCount(), 8u);
  advance(0.1);  // 5 s: cost 80 -> 60, then count 6 -> 4
  ASSERT_TRUE(eventually([&] { return cache->totalCount() == 4; }));
  // The pass ran on the cache's queue; waiting for that queue waits for the rest of the pass.
  auto queue = spy->seen();
  ASSERT_NE(queue, nullptr);
  // A sync on the serial queue runs the empty block only after the queued pass finishes, so the
  // totals read afterward are final.
  auto passDone = [&] { EXPECT_TRUE(dispatch::sync(queue, [] {})); };
  passDone();
  EXPECT_EQ(cache->totalCost(), 40u);
  cache->setObject(ns::Value(8), ns::Value(8), 1);  // over the count limit: 4 goes at once
  EXPECT_EQ(cache->totalCount(), 4u);
  EXPECT_FALSE(cache->containsObjectForKey(ns::Value(4)));

  cache->setCountLimit(3);
  advance(5);  // 10 s: count 4 -> 3; nobody is older than 12 s yet
  ASSERT_TRUE(eventually([&] { return cache->totalCount() == 3; }));
  passDone();
  EXPECT_FALSE(cache->containsObjectForKey(ns::Value(5)));
  advance(5);  // 15 s: 6 and 7 are 15 s old, 8 is 10 s old
  ASSERT_TRUE(eventually([&] { return cache->totalCount() == 1; }));
  passDone();
  EXPECT_TRUE(cache->containsObjectForKey(ns::Value(8)));

  // The interval is read anew for every pass.
  cache->setAutoTrimInterval(60);
  advance(5);  // 20 s: the pass armed at 15 s drops 8 (15 s old) and arms the next for 80 s
  ASSERT_TRUE(eventually([&] { return cache->totalCount() == 0; }));
  passDone();
  // Stored at 20 s; the next pass is armed for 80 s, when this entry is 60 s old.
  cache->setObject(ns::Value(9), ns::Value(9));
  advance(59);
  // At 79 s no pass has run since 20 s, even though 9 is far past the 12 s age limit.
  EXPECT_EQ(cache->totalCount(), 1u);
  advance(1);  // 80 s: 9 is 60 s old
  EXPECT_TRUE(eventually([&] { return cache->totalCount() == 0; }));
}

TEST_F(MemoryCacheTest, TheTimerChainEndsWithTheCache) {
  useManualClock();
  std::weak_ptr<ZQMemoryCache> weak;
  {
    auto cache = ZQMemoryCache::init();
    weak = cache;
    // The first pass runs while the cache is alive and arms the next one.
    advance(5);
  }
  // Later firings find only a weak reference; the chain must not keep the cache alive, or the weak
  // pointer would never expire.
  advance(5);
  advance(5);
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

TEST_F(MemoryCacheTest, MemoryWarningsAndEnteringTheBackgroundEmptyTheCacheUnlessSwitchedOff) {
  struct Case {
    const char* notification;
    void (ZQMemoryCache::*setFlag)(bool);
    void (ZQMemoryCache::*setBlock)(ZQMemoryCache::CacheBlock);
  };
  const Case cases[] = {
      {"UIApplicationDidReceiveMemoryWarningNotification", &ZQMemoryCache::setShouldRemoveAllObjectsOnMemoryWarning,
       &ZQMemoryCache::setDidReceiveMemoryWarningBlock},
      {"UIApplicationDidEnterBackgroundNotification", &ZQMemoryCache::setShouldRemoveAllObjectsWhenEnteringBackground,
       &ZQMemoryCache::setDidEnterBackgroundBlock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notification);
    for (bool removeAll : {true, false}) {
      auto cache = ZQMemoryCache::init();
      cache->setObject(ns::Value(1), ns::Value("k"));
      (cache.get()->*c.setFlag)(removeAll);
      std::vector<std::pair<ZQMemoryCache*, std::uint64_t>> calls;
      (cache.get()->*c.setBlock)([&](const std::shared_ptr<ZQMemoryCache>& which) {
        calls.emplace_back(which.get(), which->totalCount());
      });
      // Delivery is synchronous: the block has already run once when this call returns.
      ns::NotificationCenter::defaultCenter().postNotificationName(c.notification);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].first, cache.get());
      EXPECT_EQ(calls[0].second, 1u) << "the callback runs before the cache empties";
      EXPECT_EQ(cache->totalCount(), removeAll ? 0u : 1u);
    }
  }
  // A cache that is gone no longer answers.
  ns::NotificationCenter::defaultCenter().postNotificationName("UIApplicationDidReceiveMemoryWarningNotification");
}

TEST_F(MemoryCacheTest, EvictedObjectsAreLetGoWhereTheReleaseSettingsSay) {
  // Marks this thread as main, so runUntil below pumps the run loop on which main-thread releases
  // arrive.
  ns::RunLoop::setMainThread();
  const auto self = std::this_thread::get_id();
  struct Case {
    const char* name;
    bool async;
    bool onMain;
    bool fromOtherThread;
  };
  // Async without main means a background thread; neither flag means inside the evicting call;
  // main without async, with the eviction made on another thread, must reach this thread; the last
  // is queued to main.
  const Case cases[] = {
      {"asynchronously off the caller", true, false, false},
      {"in place", false, false, false},
      {"on main from another thread", false, true, true},
      {"asynchronously on main", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three eviction paths are checked under each release setting.
    for (int how = 0; how < 3; ++how) {  // removal, count eviction, remove all
      auto cache = ZQMemoryCache::init();
      cache->setReleaseAsynchronously(c.async);
      cache->setReleaseOnMainThread(c.onMain);
      DeathNote note;
      cache->setObject(note.make(), ns::Value("victim"));
      std::thread::id caller = self;
      auto evict = [&] {
        caller = std::this_thread::get_id();
        if (how == 0) cache->removeObjectForKey(ns::Value("victim"));
        if (how == 1) {
          cache->setCountLimit(1);
          cache->setObject(ns::Value(1), ns::Value("other"));
        }
        if (how == 2) cache->removeAllObjects();
      };
      if (c.fromOtherThread) {
        // Evicting from a spawned thread separates main from the thread that evicted.
        std::thread(evict).join();
      } else {
        evict();
      }
      // With synchronous release off main, the value is already dead when the eviction returns, on
      // the thread that evicted.
      if (!c.async && !c.onMain) {
        ASSERT_TRUE(note.died());
        EXPECT_EQ(note.thread(), caller);
        continue;
      }
      if (c.onMain) {
        // The main-thread release arrives through the main run loop, so the value dies only while
        // runUntil pumps it, on this thread.
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return note.died(); }));
        EXPECT_EQ(note.thread(), self);
      } else {
        EXPECT_TRUE(eventually([&] { return note.died(); }));
        // Asynchronous release runs on some other thread, not the one that evicted.
        EXPECT_NE(note.thread(), caller);
      }
    }
  }
}

TEST_F(MemoryCacheTest, TrimsLetTheirEvictedObjectsGoOffTheTrimmingThread) {
  auto cache = ZQMemoryCache::init();
  DeathNote note;
  // Costs 100 then 1: trimming to 50 removes only the older, costlier victim, leaving a total of
  // 1.
  cache->setObject(note.make(), ns::Value("victim"), 100);
  cache->setObject(ns::Value(1), ns::Value("keeper"), 1);
  cache->trimToCost(50);
  // Under the default asynchronous release, even a direct trim hands its evicted object to another
  // thread for destruction.
  EXPECT_TRUE(eventually([&] { return note.died(); }));
  EXPECT_NE(note.thread(), std::this_thread::get_id());
  EXPECT_TRUE(cache->containsObjectForKey(ns::Value("keeper")));
}

TEST_F(MemoryCacheTest, StaysConsistentUnderEightThreadsOfGetsSetsRemovesAndTrims) {
  auto cache = ZQMemoryCache::init();
  cache->setCountLimit(200);
  cache->setReleaseAsynchronously(false);
  constexpr int kKeys = 400;
  std::atomic<long> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Seeding by index makes each thread's operation stream repeatable, though their
      // interleaving still varies.
      std::mt19937 random(t);
      for (int i = 0; i < 20000; ++i) {
        int k = static_cast<int>(random() % kKeys);
        ns::Value key("key" + std::to_string(k));
        // Of eight outcomes, one removes, two store and five read, so reads dominate.
        switch (random() % 8) {
          case 0: cache->removeObjectForKey(key); break;
          case 1:
          // Key "keyK" always maps to value K with cost K, so a read of any other number shows
          // crossed entries, and the expected cost total can be rebuilt from which keys remain.
          case 2: cache->setObject(ns::Value(k), key, static_cast<std::uint64_t>(k)); break;
          default: {
            ns::Value v = cache->objectForKey(key);
            if (!v.isNil() && v.number()->intValue() != k) ++mismatches;
          }
        }
        if (t == 0 && i % 2000 == 0) cache->trimToCost(20000);
        if (t == 1 && i % 5000 == 0) cache->trimToCount(50);
        if (t == 2 && i % 7000 == 0) {
          // With the default flag, each warning empties the cache while the other threads keep
          // working on it.
          ns::NotificationCenter::defaultCenter().postNotificationName("UIApplicationDidReceiveMemoryWarningNotification");
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
  // The totals agree with what the cache holds, and the count limit held on every store.
  std::uint64_t count = 0, cost = 0;
  for (int k = 0; k < kKeys; ++k) {
    if (cache->containsObjectForKey(ns::Value("key" + std::to_string(k)))) {
      ++count;
      cost += static_cast<std::uint64_t>(k);
    }
  }
  EXPECT_EQ(cache->totalCount(), count);
  EXPECT_EQ(cache->totalCost(), cost);
  // The count limit is applied on each store, and trims and removals only lower the count, so at
  // most 200 entries remain.
  EXPECT_LE(count, 200u);
  cache->trimToCount(10);
  // This trim is synchronous: the count is exact as soon as the call returns.
  EXPECT_EQ(cache->totalCount(), 10u);
}

}  // namespace
