#include "image/cache/ZQMemoryCache.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr const char* kMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";

// Seconds on the platform's monotonic clock. Reads and stores stamp every entry, so on the real
// clock this takes the kernel's coarse monotonic time (same origin, a few milliseconds of
// resolution, far finer than any age limit) instead of a full clock read.
double mediaTime() {
  // The process's real clock, compared by address: cheaper than a type test on every read.
  static core::Clock* const realClock = core::Clock::real().get();
  core::Clock& clock = core::Clock::current();
  if (&clock != realClock) return clock.now();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

// Evicted entries waiting to be let go on one queue. Stores that evict add to it and at most one
// task at a time drains it, so a stream of evictions costs one queue hop per batch, not per entry.
struct ZQMemoryCache::ReleaseBin {
  explicit ReleaseBin(dispatch::QueueRef queue) : queue(std::move(queue)) {}

  void add(_ZQLinkedMap::NodeHandle node) {
    std::unique_lock lock(mutex);
    nodes.push_back(std::move(node));
    scheduleLocked(lock);
  }
  void add(_ZQLinkedMap::Dictionary dictionary) {
    std::unique_lock lock(mutex);
    dictionaries.push_back(std::move(dictionary));
    scheduleLocked(lock);
  }
  void add(EvictedEntry entry) {
    std::unique_lock lock(mutex);
    entries.push_back(std::move(entry));
    scheduleLocked(lock);
  }
  void add(std::vector<_ZQLinkedMap::NodeHandle> holder) {
    std::unique_lock lock(mutex);
    for (auto& node : holder) nodes.push_back(std::move(node));
    scheduleLocked(lock);
  }

 private:
  void scheduleLocked(std::unique_lock<std::mutex>& lock) {
    if (scheduled) return;
    scheduled = true;
    lock.unlock();
    dispatch::async(queue, [bin = self.lock()] { bin->drain(); });
  }
  void drain() {
    // Off the main queue the drain keeps going while evictions keep coming, taking a batch every
    // short while and giving up after one empty pause. The storing threads then only append under
    // a lock this thread seldom touches: no wake-up per eviction, no lock or cache line passed to
    // and fro per store, and the frees happen in batches away from the storers' allocations.
    // On the main queue it takes one batch and gives the run loop back.
    const bool pause = !queue->isMain();
    for (bool idle = false;;) {
      {
        std::vector<_ZQLinkedMap::NodeHandle> dropNodes;
        std::vector<_ZQLinkedMap::Dictionary> dropDictionaries;
        std::vector<EvictedEntry> dropEntries;
        {
          std::lock_guard lock(mutex);
          if (nodes.empty() && dictionaries.empty() && entries.empty()) {
            if (idle || !pause) {
              scheduled = false;
              return;
            }
            idle = true;
          } else {
            idle = false;
            dropNodes.swap(nodes);
            dropDictionaries.swap(dictionaries);
            dropEntries.swap(entries);
          }
        }
        // Whatever was taken dies here, on the bin's queue; the emptied list of entries goes
        // back for reuse, so storers seldom grow it.
        dropEntries.clear();
        std::lock_guard lock(mutex);
        if (entries.empty() && entries.capacity() < dropEntries.capacity()) entries.swap(dropEntries);
      }
      if (pause) std::this_thread::sleep_for(kBatchPause);
    }
  }

  static constexpr std::chrono::microseconds kBatchPause{500};

 public:
  std::weak_ptr<ReleaseBin> self;
  dispatch::QueueRef queue;
  std::mutex mutex;
  std::vector<_ZQLinkedMap::NodeHandle> nodes;
  std::vector<_ZQLinkedMap::Dictionary> dictionaries;
  std::vector<EvictedEntry> entries;
  bool scheduled = false;
};

namespace {

std::shared_ptr<ZQMemoryCache::ReleaseBin> makeBin(dispatch::QueueRef queue) {
  auto bin = std::make_shared<ZQMemoryCache::ReleaseBin>(std::move(queue));
  bin->self = bin;
  return bin;
}

}  // namespace

// The release rule for one evicted node or an emptied map: off the caller's thread when
// asynchronous release is on (on the main queue when asked), on the main queue when the caller is
// elsewhere and main-thread release is on, else right here (after the lock was dropped).
template <class T>
void ZQMemoryCache::_release(T&& holder, bool onMainThread, bool asynchronously) {
  if (asynchronously) {
    (onMainThread ? _mainBin : _backgroundBin)->add(std::forward<T>(holder));
  } else if (onMainThread && !ns::RunLoop::isMainThread()) {
    _mainBin->add(std::forward<T>(holder));
  }
  // Otherwise the holder dies with the caller's copy.
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

ZQMemoryCache::ZQMemoryCache(Passkey)
    : _queue(dispatch::createSerial("com.qordel.cache.memory")),
      _mainBin(makeBin(dispatch::main())),
      _backgroundBin(makeBin(dispatch::global(dispatch::Priority::Background))) {}

std::shared_ptr<ZQMemoryCache> ZQMemoryCache::init() {
  auto cache = std::make_shared<ZQMemoryCache>(Passkey());
  std::weak_ptr<ZQMemoryCache> weak = cache;
  auto& center = ns::NotificationCenter::defaultCenter();
  cache->_memoryWarningObserver =
      center.addObserverForName(kMemoryWarningNotification, nullptr, nullptr, [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->_appDidReceiveMemoryWarningNotification();
      });
  cache->_backgroundObserver =
      center.addObserverForName(kDidEnterBackgroundNotification, nullptr, nullptr, [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->_appDidEnterBackgroundNotification();
      });
  cache->_trimRecursively();
  return cache;
}

ZQMemoryCache::~ZQMemoryCache() {
  auto& center = ns::NotificationCenter::defaultCenter();
  if (_memoryWarningObserver) center.removeObserver(_memoryWarningObserver.get());
  if (_backgroundObserver) center.removeObserver(_backgroundObserver.get());
  auto old = _lru.removeAll();
  _release(std::move(old), _lru._releaseOnMainThread, _lru._releaseAsynchronously);
}

// ---------------------------------------------------------------------------------------------
// Properties

std::string ZQMemoryCache::name() const {
  std::lock_guard lock(_propertyLock);
  return _name;
}

void ZQMemoryCache::setName(std::string name) {
  std::lock_guard lock(_propertyLock);
  _name = std::move(name);
}

ZQMemoryCache::CacheBlock ZQMemoryCache::didReceiveMemoryWarningBlock() const {
  std::lock_guard lock(_propertyLock);
  return _didReceiveMemoryWarningBlock;
}

void ZQMemoryCache::setDidReceiveMemoryWarningBlock(CacheBlock block) {
  std::lock_guard lock(_propertyLock);
  _didReceiveMemoryWarningBlock = std::move(block);
}

ZQMemoryCache::CacheBlock ZQMemoryCache::didEnterBackgroundBlock() const {
  std::lock_guard lock(_propertyLock);
  return _didEnterBackgroundBlock;
}

void ZQMemoryCache::setDidEnterBackgroundBlock(CacheBlock block) {
  std::lock_guard lock(_propertyLock);
  _didEnterBackgroundBlock = std::move(block);
}

std::uint64_t ZQMemoryCache::totalCount() {
  std::lock_guard lock(_lock);
  return _lru._totalCount;
}

std::uint64_t ZQMemoryCache::totalCost() {
  std::lock_guard lock(_lock);
  return _lru._totalCost;
}

bool ZQMemoryCache::releaseOnMainThread() {
  std::lock_guard lock(_lock);
  return _lru._releaseOnMainThread;
}

void ZQMemoryCache::setReleaseOnMainThread(bool value) {
  std::lock_guard lock(_lock);
  _lru._releaseOnMainThread = value;
}

bool ZQMemoryCache::releaseAsynchronously() {
  std::lock_guard lock(_lock);
  return _lru._releaseAsynchronously;
}

void ZQMemoryCache::setReleaseAsynchronously(bool value) {
  std::lock_guard lock(_lock);
  _lru._releaseAsynchronously = value;
}

// ---------------------------------------------------------------------------------------------
// Access

bool ZQMemoryCache::containsObjectForKey(const ns::Value& key) {
  if (key.isNil()) return false;
  std::lock_guard lock(_lock);
  return _lru.find(key) != nullptr;
}

ns::Value ZQMemoryCache::objectForKey(const ns::Value& key) {
  if (key.isNil()) return ns::Value();
  std::lock_guard lock(_lock);
  _ZQLinkedMapNode* node = _lru.find(key);
  if (!node) return ns::Value();
  node->_time = mediaTime();
  _lru.bringNodeToHead(node);
  return node->_value;
}

void ZQMemoryCache::setObject(const ns::Value& object, const ns::Value& key) { setObject(object, key, 0); }

void ZQMemoryCache::setObject(const ns::Value& object, const ns::Value& key, std::uint64_t cost) {
  if (key.isNil()) return;
  if (object.isNil()) {
    removeObjectForKey(key);
    return;
  }
  ns::Value replaced;  // the value a store replaces dies outside the lock
  _ZQLinkedMap::NodeHandle evicted;
  EvictedEntry reusedFrom;  // what a full cache's store evicts while it reuses that entry's node
  bool reused = false;
  bool overCost = false;
  bool onMain = false, async = true;
  double now = mediaTime();
  {
    std::lock_guard lock(_lock);
    _ZQLinkedMapNode* node = _lru.find(key);
    if (node) {
      _lru._totalCost -= node->_cost;
      _lru._totalCost += cost;
      node->_cost = cost;
      node->_time = now;
      replaced = std::move(node->_value);
      node->_value = object;
      _lru.bringNodeToHead(node);
    } else if (std::uint64_t limit = countLimit(); _lru._tail && limit > 0 && _lru._totalCount >= limit) {
      // Full: the least recently used entry makes way, and its node carries the new entry, so
      // the store allocates nothing and leaves no node to be freed on the release queue (where
      // the frees would contend with this thread's allocations). Only its key and value go there.
      _ZQLinkedMap::NodeHandle node = _lru.removeTailNode();
      reusedFrom.key = std::move(node.key());
      reusedFrom.value = std::move(node.mapped()._value);
      reused = true;
      node.key() = key;
      _ZQLinkedMapNode& fresh = node.mapped();
      fresh._key = key;
      fresh._value = object;
      fresh._cost = cost;
      fresh._time = now;
      _lru.insertNodeAtHead(std::move(node));
    } else {
      _ZQLinkedMapNode fresh;
      fresh._cost = cost;
      fresh._time = now;
      fresh._key = key;
      fresh._value = object;
      _lru.insertNodeAtHead(std::move(fresh));
    }
    overCost = _lru._totalCost > costLimit();
    // One store drops at most one entry (a reused node was that one).
    if (!reused && _lru._totalCount > countLimit()) evicted = _lru.removeTailNode();
    onMain = _lru._releaseOnMainThread;
    async = _lru._releaseAsynchronously;
  }
  if (overCost) {
    std::weak_ptr<ZQMemoryCache> weak = sharedFromThis<ZQMemoryCache>();
    dispatch::async(_queue, [weak] {
      if (auto self = weak.lock()) self->trimToCost(self->costLimit());
    });
  }
  if (evicted) _release(std::move(evicted), onMain, async);
  if (reused) _release(std::move(reusedFrom), onMain, async);
}

void ZQMemoryCache::removeObjectForKey(const ns::Value& key) {
  if (key.isNil()) return;
  _ZQLinkedMap::NodeHandle removed;
  bool onMain = false, async = true;
  {
    std::lock_guard lock(_lock);
    _ZQLinkedMapNode* node = _lru.find(key);
    if (!node) return;
    removed = _lru.removeNode(node);
    onMain = _lru._releaseOnMainThread;
    async = _lru._releaseAsynchronously;
  }
  _release(std::move(removed), onMain, async);
}

void ZQMemoryCache::removeAllObjects() {
  _ZQLinkedMap::Dictionary old;
  bool onMain = false, async = true;
  {
    std::lock_guard lock(_lock);
    old = _lru.removeAll();
    onMain = _lru._releaseOnMainThread;
    async = _lru._releaseAsynchronously;
  }
  if (!old.empty()) _release(std::move(old), onMain, async);
}

// ---------------------------------------------------------------------------------------------
// Trimming

void ZQMemoryCache::trimToCount(std::uint64_t count) {
  if (count == 0) {
    removeAllObjects();
    return;
  }
  _trimToCount(count);
}

void ZQMemoryCache::trimToCost(std::uint64_t cost) { _trimToCost(cost); }

void ZQMemoryCache::trimToAge(double age) { _trimToAge(age); }

template <class Over>
void ZQMemoryCache::_trimTail(Over over) {
  std::vector<_ZQLinkedMap::NodeHandle> holder;
  bool onMain = false;
  for (bool finish = false; !finish;) {
    // Never wait for the lock: readers and writers slip in between single removals.
    if (_lock.try_lock()) {
      if (_lru._tail && over()) {
        holder.push_back(_lru.removeTailNode());
      } else {
        finish = true;
      }
      onMain = _lru._releaseOnMainThread;
      _lock.unlock();
    } else {
      ::usleep(10 * 1000);
    }
  }
  if (!holder.empty()) (onMain ? _mainBin : _backgroundBin)->add(std::move(holder));
}

void ZQMemoryCache::_trimToCost(std::uint64_t costLimit) {
  {
    std::unique_lock lock(_lock);
    if (costLimit == 0) {
      auto old = _lru.removeAll();
      bool onMain = _lru._releaseOnMainThread, async = _lru._releaseAsynchronously;
      lock.unlock();
      _release(std::move(old), onMain, async);
      return;
    }
    if (_lru._totalCost <= costLimit) return;
  }
  _trimTail([&] { return _lru._totalCost > costLimit; });
}

void ZQMemoryCache::_trimToCount(std::uint64_t countLimit) {
  {
    std::unique_lock lock(_lock);
    if (countLimit == 0) {
      auto old = _lru.removeAll();
      bool onMain = _lru._releaseOnMainThread, async = _lru._releaseAsynchronously;
      lock.unlock();
      _release(std::move(old), onMain, async);
      return;
    }
    if (_lru._totalCount <= countLimit) return;
  }
  _trimTail([&] { return _lru._totalCount > countLimit; });
}

void ZQMemoryCache::_trimToAge(double ageLimit) {
  double now = mediaTime();
  {
    std::unique_lock lock(_lock);
    if (ageLimit <= 0) {
      auto old = _lru.removeAll();
      bool onMain = _lru._releaseOnMainThread, async = _lru._releaseAsynchronously;
      lock.unlock();
      _release(std::move(old), onMain, async);
      return;
    }
    if (!_lru._tail || now - _lru._tail->_time <= ageLimit) return;
  }
  _trimTail([&] { return now - _lru._tail->_time > ageLimit; });
}

void ZQMemoryCache::_trimRecursively() {
  std::weak_ptr<ZQMemoryCache> weak = sharedFromThis<ZQMemoryCache>();
  dispatch::after(autoTrimInterval(), dispatch::global(dispatch::Priority::Background), [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Re-armed before the pass is queued, so whoever sees a pass's effect knows the next is set.
    self->_trimRecursively();
    self->_trimInBackground();
  });
}

void ZQMemoryCache::_trimInBackground() {
  std::weak_ptr<ZQMemoryCache> weak = sharedFromThis<ZQMemoryCache>();
  dispatch::async(_queue, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->_trimToCost(self->costLimit());
    self->_trimToCount(self->countLimit());
    self->_trimToAge(self->ageLimit());
  });
}

// ---------------------------------------------------------------------------------------------
// Notifications and description

void ZQMemoryCache::_appDidReceiveMemoryWarningNotification() {
  if (auto block = didReceiveMemoryWarningBlock()) block(sharedFromThis<ZQMemoryCache>());
  if (_shouldRemoveAllObjectsOnMemoryWarning) removeAllObjects();
}

void ZQMemoryCache::_appDidEnterBackgroundNotification() {
  if (auto block = didEnterBackgroundBlock()) block(sharedFromThis<ZQMemoryCache>());
  if (_shouldRemoveAllObjectsWhenEnteringBackground) removeAllObjects();
}

std::string ZQMemoryCache::description() const {
  std::string name = this->name();
  if (!name.empty()) return ns::format("<%@: %p> (%@)", className(), static_cast<const void*>(this), name);
  return ns::format("<%@: %p>", className(), static_cast<const void*>(this));
}
