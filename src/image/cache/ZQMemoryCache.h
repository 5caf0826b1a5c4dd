// A thread-safe in-memory cache with least-recently-used eviction by total cost, entry count and
// age. A background timer trims it every few seconds, it empties itself on a memory warning and
// when the application enters the background, and evicted objects are let go off the caller's
// thread so that costly deallocations (decoded images) never stall a reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "image/cache/ZQLinkedMap.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"

class ZQMemoryCache : public objc::Object {
 public:
  using CacheBlock = std::function<void(const std::shared_ptr<ZQMemoryCache>& cache)>;

  // A cache with no limits, a 5 s trim timer, and the memory-warning and background observers.
  static std::shared_ptr<ZQMemoryCache> init();
  ~ZQMemoryCache() override;

  std::string name() const;
  void setName(std::string name);

  std::uint64_t totalCount();
  std::uint64_t totalCost();

  // Limits; the largest value (the largest finite double for the age) means none. Count is
  // enforced on each store, cost and age by the trims.
  std::uint64_t countLimit() const { return _countLimit.load(std::memory_order_relaxed); }
  void setCountLimit(std::uint64_t limit) { _countLimit.store(limit, std::memory_order_relaxed); }
  std::uint64_t costLimit() const { return _costLimit.load(std::memory_order_relaxed); }
  void setCostLimit(std::uint64_t limit) { _costLimit.store(limit, std::memory_order_relaxed); }
  double ageLimit() const { return _ageLimit.load(std::memory_order_relaxed); }
  void setAgeLimit(double seconds) { _ageLimit.store(seconds, std::memory_order_relaxed); }
  double autoTrimInterval() const { return _autoTrimInterval.load(std::memory_order_relaxed); }
  void setAutoTrimInterval(double seconds) { _autoTrimInterval.store(seconds, std::memory_order_relaxed); }

  bool shouldRemoveAllObjectsOnMemoryWarning() const { return _shouldRemoveAllObjectsOnMemoryWarning; }
  void setShouldRemoveAllObjectsOnMemoryWarning(bool value) { _shouldRemoveAllObjectsOnMemoryWarning = value; }
  bool shouldRemoveAllObjectsWhenEnteringBackground() const { return _shouldRemoveAllObjectsWhenEnteringBackground; }
  void setShouldRemoveAllObjectsWhenEnteringBackground(bool value) {
    _shouldRemoveAllObjectsWhenEnteringBackground = value;
  }
  CacheBlock didReceiveMemoryWarningBlock() const;
  void setDidReceiveMemoryWarningBlock(CacheBlock block);
  CacheBlock didEnterBackgroundBlock() const;
  void setDidEnterBackgroundBlock(CacheBlock block);

  // Where evicted objects are let go: on the main queue, and/or off the caller's thread.
  bool releaseOnMainThread();
  void setReleaseOnMainThread(bool value);
  bool releaseAsynchronously();
  void setReleaseAsynchronously(bool value);

  // A nil key gives NO; presence is not use.
  bool containsObjectForKey(const ns::Value& key);
  // A hit becomes the most recently used entry.
  ns::Value objectForKey(const ns::Value& key);
  void setObject(const ns::Value& object, const ns::Value& key);
  // A nil object removes the key. Over the cost limit a trim is queued; over the count limit the
  // least recently used entry goes at once.
  void setObject(const ns::Value& object, const ns::Value& key, std::uint64_t cost);
  void removeObjectForKey(const ns::Value& key);
  void removeAllObjects();

  void trimToCount(std::uint64_t count);
  void trimToCost(std::uint64_t cost);
  void trimToAge(double age);

  std::string description() const override;
  std::string className() const override { return "ZQMemoryCache"; }

  struct Passkey {
    explicit Passkey() = default;
  };
  explicit ZQMemoryCache(Passkey);

  struct ReleaseBin;
  // What an evicting store lets go of when it reuses the evicted entry's node.
  struct EvictedEntry {
    ns::Value key;
    ns::Value value;
  };

 private:
  template <class T>
  void _release(T&& holder, bool onMainThread, bool asynchronously);
  void _trimRecursively();
  void _trimInBackground();
  void _trimToCost(std::uint64_t costLimit);
  void _trimToCount(std::uint64_t countLimit);
  void _trimToAge(double ageLimit);
  // Removes tail nodes while `over` says so, one per turn of a lock taken without waiting.
  template <class Over>
  void _trimTail(Over over);
  void _appDidReceiveMemoryWarningNotification();
  void _appDidEnterBackgroundNotification();

  std::mutex _lock;
  _ZQLinkedMap _lru;
  dispatch::QueueRef _queue;

  std::atomic<bool> _shouldRemoveAllObjectsOnMemoryWarning{true};
  std::atomic<bool> _shouldRemoveAllObjectsWhenEnteringBackground{true};
  mutable std::mutex _propertyLock;  // guards the name and the two callbacks
  std::string _name;
  std::atomic<std::uint64_t> _countLimit{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<std::uint64_t> _costLimit{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<double> _ageLimit{std::numeric_limits<double>::max()};
  std::atomic<double> _autoTrimInterval{5.0};
  CacheBlock _didReceiveMemoryWarningBlock;
  CacheBlock _didEnterBackgroundBlock;

  std::shared_ptr<ReleaseBin> _mainBin;
  std::shared_ptr<ReleaseBin> _backgroundBin;
  std::shared_ptr<objc::Object> _memoryWarningObserver;
  std::shared_ptr<objc::Object> _backgroundObserver;
};
