/*
 * Persists archived objects in a key-value storage under one folder, with one live cache per
 * folder kept in a process-wide map. Synchronous calls hold the cache's semaphore around every
 * storage access. The callback variants run those same calls on the cache's concurrent queue,
 * holding only a weak reference except for the progress removal. Each write trims the folder to
 * its age, count and cost limits, and a timed background pass also trims toward the free disk
 * space target. Termination or closeAll drops the storage, after which every call reads as a miss
 * or does nothing; attachments travel beside objects in a side table keyed by address.
 */
#include "image/cache/ZQDiskCache.h"

#include <openssl/evp.h>

#include <cmath>
#include <unordered_map>
#include <vector>
#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/core/Format.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Sandbox.h"

namespace {

// Posted at app termination; the observer made in initWithPath drops the storage when it arrives.
constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";
// Values larger than 20480 bytes go to their own file when the storage is mixed.
constexpr std::uint64_t kDefaultInlineThreshold = 20 * 1024;
// The largest signed 32-bit value: counts and times at or above it are skipped, because the
// storage calls take an int.
constexpr std::int64_t kInt32Max = 2147483647;

// ---------------------------------------------------------------------------------------------
// One live cache per folder.

struct InstanceMap {
  std::mutex lock;
  // Entries are weak, so the map never keeps a cache alive; dead entries are swept when a new
  // cache registers.
  std::unordered_map<std::string, std::weak_ptr<ZQDiskCache>> caches;
  bool closed = false;  // the process is ending: no cache opens its storage any more
};

InstanceMap& instanceMap() {
  static auto* map = new InstanceMap;  // outlives static teardown: caches may die late
  return *map;
}

// ---------------------------------------------------------------------------------------------
// Extended data attached to objects, held beside them in a side table that forgets an object
// once it is gone.

struct Attachment {
  // Weak so the table can tell a live owner from a later object that reuses the freed address.
  std::weak_ptr<objc::Object> owner;
  ns::Bytes data;
};

struct AttachmentTable {
  std::mutex lock;
  std::unordered_map<const objc::Object*, Attachment> entries;
  // The entry count at which setExtendedData next sweeps out entries whose owner has died.
  std::size_t sweepAt = 64;
};

AttachmentTable& attachments() {
  static auto* table = new AttachmentTable;
  return *table;
}

// ---------------------------------------------------------------------------------------------
// The default archive: the platform's keyed archive of the object. Objects that cannot be
// archived are not saved. Reading is secure and accepts the value classes only; owners that keep
// their own classes install archive callbacks.

const std::vector<std::string>& unarchiveClasses() {
  // Never destroyed: the cache's queue reads it until the process's last moment.
  static const std::vector<std::string>& classes = *new std::vector<std::string>{
      "NSString", "NSNumber", "NSData", "NSDate", "NSNull", "NSArray", "NSDictionary"};
  return classes;
}

std::optional<ns::Bytes> archivedDataWithRootObject(const ns::Value& object) {
  return ns::KeyedArchiver::archivedDataWithRootObject(object);
}

ns::Value unarchiveObjectWithData(const ns::Bytes& data) {
  return ns::KeyedUnarchiver::unarchivedObjectOfClasses(unarchiveClasses(), data);
}

std::optional<std::uint64_t> freeDiskSpace() {
  ns::ErrorRef error;
  auto attributes = ns::FileManager::defaultManager()->attributesOfFileSystemForPath(ns::NSHomeDirectory(), &error);
  if (!attributes) return std::nullopt;
  ns::Value free = attributes->objectForKey(ns::Value(ns::NSFileSystemFreeSize));
  if (!free.number()) return std::nullopt;
  return free.number()->unsignedLongLongValue();
}

}  // namespace

// Holds the cache's semaphore for a scope.
class ZQDiskCache::LockGuard {
 public:
  explicit LockGuard(dispatch::Semaphore& semaphore) : semaphore_(semaphore) { (void)semaphore_.wait(); }  // a lock: an endless wait takes it
  // Released on every path out of the scope, including an exception thrown by the storage.
  ~LockGuard() { semaphore_.signal(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  dispatch::Semaphore& semaphore_;
};

// ---------------------------------------------------------------------------------------------
// Creation and destruction

std::shared_ptr<ZQDiskCache> ZQDiskCache::init() {
  // Always raises: a disk cache cannot be made without a folder.
  objc::Exception::raise("ZQDiskCache init error",
                         "ZQDiskCache must be initialized with a path. Use 'initWithPath:' or "
                         "'initWithPath:inlineThreshold:' instead.");
}

std::shared_ptr<ZQDiskCache> ZQDiskCache::initWithPath(const std::string& path) {
  return initWithPath(path, kDefaultInlineThreshold);
}

// With no storage, the type reads as mixed.
ZQDiskCache::ZQDiskCache(Passkey, std::shared_ptr<ZQKVStorage> kv, std::string path, std::uint64_t inlineThreshold)
    : _kv(std::move(kv)),
      _queue(dispatch::createConcurrent("com.qordel.cache.disk")),
      _path(std::move(path)),
      _inlineThreshold(inlineThreshold),
      _storageType(_kv ? _kv->type() : ZQKVStorageTypeMixed) {}

std::shared_ptr<ZQDiskCache> ZQDiskCache::initWithPath(const std::string& path, std::uint64_t inlineThreshold) {
  if (path.empty()) {
    // Let the storage say why, as it does for every invalid path.
    ZQKVStorage::initWithPath(path, ZQKVStorageTypeMixed);
    return nullptr;
  }
  auto& map = instanceMap();
  // The look-up, the creation and the registration happen under one lock, so two threads asking
  // for the same folder at once cannot open two caches on it.
  std::lock_guard mapLock(map.lock);
  auto found = map.caches.find(path);
  if (found != map.caches.end()) {
    if (auto live = found->second.lock()) return live;
  }

  if (map.closed) {
    // Asked for while the process ends: a cache that keeps nothing, and makes no folder.
    return std::make_shared<ZQDiskCache>(Passkey(), nullptr, path, inlineThreshold);
  }
  // A threshold of 0 puts every value in a file, the largest threshold puts every value in SQLite,
  // and anything in between mixes the two by size.
  ZQKVStorageType type = ZQKVStorageTypeMixed;
  if (inlineThreshold == 0) {
    type = ZQKVStorageTypeFile;
  } else if (inlineThreshold == std::numeric_limits<std::uint64_t>::max()) {
    type = ZQKVStorageTypeSQLite;
  }
  auto kv = ZQKVStorage::initWithPath(path, type);
  // A storage that cannot open the folder gives nullptr, and nothing is registered.
  if (!kv) return nullptr;

  auto cache = std::make_shared<ZQDiskCache>(Passkey(), std::move(kv), path, inlineThreshold);
  // Needs the cache to be owned by a shared pointer already, because it uses sharedFromThis; it
  // only schedules the first timed pass, so it holds the map lock briefly.
  cache->_trimRecursively();

  // Entries whose cache has died are swept before this one is added, so the map does not grow with
  // folders no longer in use.
  for (auto it = map.caches.begin(); it != map.caches.end();) {
    it = it->second.expired() ? map.caches.erase(it) : std::next(it);
  }
  map.caches[path] = cache;

  std::weak_ptr<ZQDiskCache> weak = cache;
  // The observer holds a weak reference, so the registration does not keep the cache alive; the
  // destructor removes it.
  cache->_terminateObserver = ns::NotificationCenter::defaultCenter().addObserverForName(
      kWillTerminateNotification, nullptr, nullptr, [weak](const ns::Notification&) {
        if (auto self = weak.lock()) self->_appWillBeTerminated();
      });
  return cache;
}

ZQDiskCache::~ZQDiskCache() {
  // Only caches made with storage registered an observer.
  if (_terminateObserver) ns::NotificationCenter::defaultCenter().removeObserver(_terminateObserver.get());
}

void ZQDiskCache::closeAll() {
  // Live caches are gathered under the map lock and closed after it is released, so closing, which
  // waits on each cache's semaphore, never happens while the map lock is held.
  std::vector<std::shared_ptr<ZQDiskCache>> live;
  {
    auto& map = instanceMap();
    std::lock_guard mapLock(map.lock);
    // Set first, so any cache requested from here on gets no storage.
    map.closed = true;
    for (auto& [path, weak] : map.caches)
      if (auto cache = weak.lock()) live.push_back(std::move(cache));
  }
  for (auto& cache : live) cache->_appWillBeTerminated();
}

void ZQDiskCache::reopenForTesting() {
  auto& map = instanceMap();
  std::lock_guard mapLock(map.lock);
  // Lets a test open caches with storage again after closeAll; caches already closed stay closed.
  map.closed = false;
}

void ZQDiskCache::_appWillBeTerminated() {
  std::shared_ptr<ZQKVStorage> kv;
  {
    LockGuard lock(_lock);
    // Moved out under the semaphore, so any call that takes the lock after this sees a null
    // storage.
    kv = std::move(_kv);
    // Closing the database inside the lock: nothing may reach the storage while it goes.
    kv.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// Properties

std::string ZQDiskCache::name() const {
  // The plain properties use a separate mutex, so reading them never waits behind a storage
  // operation that holds the semaphore.
  std::lock_guard lock(_propertyLock);
  return _name;
}

void ZQDiskCache::setName(std::string name) {
  std::lock_guard lock(_propertyLock);
  _name = std::move(name);
}

ZQDiskCache::ArchiveBlock ZQDiskCache::customArchiveBlock() const {
  std::lock_guard lock(_propertyLock);
  return _customArchiveBlock;
}

void ZQDiskCache::setCustomArchiveBlock(ArchiveBlock block) {
  std::lock_guard lock(_propertyLock);
  _customArchiveBlock = std::move(block);
}

ZQDiskCache::UnarchiveBlock ZQDiskCache::customUnarchiveBlock() const {
  std::lock_guard lock(_propertyLock);
  return _customUnarchiveBlock;
}

void ZQDiskCache::setCustomUnarchiveBlock(UnarchiveBlock block) {
  std::lock_guard lock(_propertyLock);
  _customUnarchiveBlock = std::move(block);
}

ZQDiskCache::FileNameBlock ZQDiskCache::customFileNameBlock() const {
  std::lock_guard lock(_propertyLock);
  return _customFileNameBlock;
}

void ZQDiskCache::setCustomFileNameBlock(FileNameBlock block) {
  std::lock_guard lock(_propertyLock);
  _customFileNameBlock = std::move(block);
}

bool ZQDiskCache::errorLogsEnabled() {
  LockGuard lock(_lock);
  // A closed cache reports logs as off.
  return _kv ? _kv->errorLogsEnabled() : false;
}

void ZQDiskCache::setErrorLogsEnabled(bool enabled) {
  LockGuard lock(_lock);
  if (_kv) _kv->setErrorLogsEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// Synchronous operations

std::string ZQDiskCache::_filenameForKey(const std::string& key) const {
  // A custom name wins unless it is empty, in which case the digest name is used.
  if (auto block = customFileNameBlock()) {
    std::string name = block(key);
    if (!name.empty()) return name;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An MD5 name is 32 lowercase hex characters; a failed digest gives an empty name, which _save
  // passes on as it is.
  if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    unsigned char b = digest[i];
    // Each byte gives two characters, high nibble first: 0x3a becomes "3a".
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

bool ZQDiskCache::containsObjectForKey(const std::string& key) {
  // An empty key is refused before locking, as in every keyed call.
  if (key.empty()) return false;
  LockGuard lock(_lock);
  return _kv && _kv->itemExistsForKey(key);
}

ns::Value ZQDiskCache::objectForKey(const std::string& key) { return _load(key, nullptr); }

ns::Value ZQDiskCache::objectForKey(const std::string& key, std::optional<ns::Bytes>* extendedData) {
  return _load(key, extendedData);
}

ns::Value ZQDiskCache::_load(const std::string& key, std::optional<ns::Bytes>* extendedData) {
  // Cleared before any early return, so the caller never keeps stale data from an earlier call.
  if (extendedData) extendedData->reset();
  if (key.empty()) return ns::Value();
  ZQKVStorageItemRef item;
  {
    LockGuard lock(_lock);
    // Only the storage read happens under the lock; unarchiving runs outside it.
    if (_kv) item = _kv->getItemForKey(key);
  }
  // No item, or an item with no value bytes, reads as a miss.
  if (!item || !item->value) return ns::Value();
  ns::Value object;
  try {
    auto unarchive = customUnarchiveBlock();
    // A custom unarchive callback replaces the default restricted unarchiving entirely.
    object = unarchive ? unarchive(*item->value) : unarchiveObjectWithData(*item->value);
  } catch (...) {
    // Bytes that will not turn back into an object read as a miss.
    return ns::Value();
  }
  // The item's extended data is attached to the fresh object, so a later setObject of that object
  // writes it back.
  if (!object.isNil() && item->extendedData) {
    setExtendedData(item->extendedData, object);
    if (extendedData) *extendedData = item->extendedData;
  }
  return object;
}

void ZQDiskCache::setObject(const ns::Value& object, const std::string& key) {
  if (key.empty()) return;
  if (object.isNil()) {
    // Storing nil removes the key.
    removeObjectForKey(key);
    return;
  }
  // Any attachment the object has is saved with it.
  _save(object, key, getExtendedDataFromObject(object));
}

void ZQDiskCache::setObjectWithExtendedData(const ns::Value& object, const std::optional<ns::Bytes>& extendedData,
                                            const std::string& key) {
  if (key.empty()) return;
  if (object.isNil()) {
    removeObjectForKey(key);
    return;
  }
  _save(object, key, extendedData);
}

void ZQDiskCache::_save(const ns::Value& object, const std::string& key, const std::optional<ns::Bytes>& extendedData) {
  std::optional<ns::Bytes> value;
  try {
    // Archiving happens before the lock is taken, so a slow archive does not block other callers.
    auto archive = customArchiveBlock();
    value = archive ? archive(object) : archivedDataWithRootObject(object);
  } catch (...) {
    // An object that refuses to archive is simply not saved.
    return;
  }
  // A failed or empty archive saves nothing and leaves any earlier value for the key in place.
  if (!value || value->empty()) return;
  std::string filename;
  // With the default threshold of 20480, a 30000-byte value gets a file name and a 10000-byte
  // value is stored inline under an empty name; SQLite storage never gets a file name.
  if (_storageType != ZQKVStorageTypeSQLite && value->size() > _inlineThreshold) filename = _filenameForKey(key);
  LockGuard lock(_lock);
  // A failed save skips the trims.
  if (!_kv || !_kv->saveItemWithKey(key, *value, filename, extendedData)) return;
  // A write never leaves the folder above its limits until the next timed pass: a fast run of
  // writes would otherwise pile up without bound in between.
  _trimToAge(ageLimit());
  _trimToCount(countLimit());
  _trimToCost(costLimit());
}

void ZQDiskCache::removeObjectForKey(const std::string& key) {
  if (key.empty()) return;
  LockGuard lock(_lock);
  // A closed cache ignores removals.
  if (_kv) _kv->removeItemForKey(key);
}

void ZQDiskCache::removeAllObjects() {
  LockGuard lock(_lock);
  if (_kv) _kv->removeAllItems();
}

std::int64_t ZQDiskCache::totalCount() {
  LockGuard lock(_lock);
  // Gives 0 once the cache is closed.
  return _kv ? _kv->getItemsCount() : 0;
}

std::int64_t ZQDiskCache::totalCost() {
  LockGuard lock(_lock);
  return _kv ? _kv->getItemsSize() : 0;
}

void ZQDiskCache::trimToCount(std::uint64_t count) {
  LockGuard lock(_lock);
  _trimToCount(count);
}

void ZQDiskCache::trimToCost(std::uint64_t cost) {
  LockGuard lock(_lock);
  _trimToCost(cost);
}

void ZQDiskCache::trimToAge(double age) {
  LockGuard lock(_lock);
  _trimToAge(age);
}

// ---------------------------------------------------------------------------------------------
// Callback variants

void ZQDiskCache::containsObjectForKey(const std::string& key,
                                       std::function<void(const std::string& key, bool contains)> block) {
  if (!block) return;
  // Held weakly, so a pending callback does not keep the cache alive; a cache that is gone by then
  // answers false.
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, key, block = std::move(block)] {
    auto self = weak.lock();
    bool contains = self ? self->containsObjectForKey(key) : false;
    // Released before the caller's block runs, so the block's work never keeps the cache alive.
    self.reset();
    block(key, contains);
  });
}

void ZQDiskCache::objectForKey(const std::string& key,
                               std::function<void(const std::string& key, const ns::Value& object)> block) {
  if (!block) return;
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, key, block = std::move(block)] {
    auto self = weak.lock();
    ns::Value object = self ? self->objectForKey(key) : ns::Value();
    self.reset();
    block(key, object);
  });
}

void ZQDiskCache::setObject(const ns::Value& object, const std::string& key, std::function<void()> block) {
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  // The attachment is read now: the caller may drop it once this returns.
  auto extendedData = getExtendedDataFromObject(object);
  dispatch::async(_queue, [weak, object, key, extendedData, block = std::move(block)] {
    // A nil object removes the key, as in the synchronous call.
    if (auto self = weak.lock()) self->setObjectWithExtendedData(object, extendedData, key);
    // The block runs even when the cache is gone, so the caller always hears back.
    if (block) block();
  });
}

void ZQDiskCache::removeObjectForKey(const std::string& key, std::function<void(const std::string& key)> block) {
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, key, block = std::move(block)] {
    if (auto self = weak.lock()) self->removeObjectForKey(key);
    if (block) block(key);
  });
}

void ZQDiskCache::removeAllObjectsWithBlock(std::function<void()> block) {
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, block = std::move(block)] {
    if (auto self = weak.lock()) self->removeAllObjects();
    if (block) block();
  });
}

void ZQDiskCache::removeAllObjectsWithProgressBlock(ZQKVStorage::ProgressBlock progress, ZQKVStorage::EndBlock end) {
  // A strong reference: unlike the other variants, this removal still runs if the caller drops the
  // cache in the meantime.
  auto self = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [self, progress = std::move(progress), end = std::move(end)] {
    // The whole removal, progress calls included, runs while holding the semaphore, so other calls
    // on this cache wait until it ends.
    LockGuard lock(self->_lock);
    if (self->_kv) {
      self->_kv->removeAllItemsWithProgressBlock(progress, end);
    } else if (end) {
      // Detached at termination: nothing was removed, and the caller still hears the end.
      end(true);
    }
  });
}

void ZQDiskCache::totalCountWithBlock(std::function<void(std::int64_t totalCount)> block) {
  if (!block) return;
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, block = std::move(block)] {
    auto self = weak.lock();
    std::int64_t count = self ? self->totalCount() : 0;
    self.reset();
    block(count);
  });
}

void ZQDiskCache::totalCostWithBlock(std::function<void(std::int64_t totalCost)> block) {
  if (!block) return;
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, block = std::move(block)] {
    auto self = weak.lock();
    std::int64_t cost = self ? self->totalCost() : 0;
    self.reset();
    block(cost);
  });
}

void ZQDiskCache::trimToCount(std::uint64_t count, std::function<void()> block) {
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, count, block = std::move(block)] {
    if (auto self = weak.lock()) self->trimToCount(count);
    if (block) block();
  });
}

void ZQDiskCache::trimToCost(std::uint64_t cost, std::function<void()> block) {
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, cost, block = std::move(block)] {
    if (auto self = weak.lock()) self->trimToCost(cost);
    if (block) block();
  });
}

void ZQDiskCache::trimToAge(double age, std::function<void()> block) {
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak, age, block = std::move(block)] {
    if (auto self = weak.lock()) self->trimToAge(age);
    if (block) block();
  });
}

// ---------------------------------------------------------------------------------------------
// Trimming (called with the lock held)

void ZQDiskCache::_trimRecursively() {
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  // Fires after autoTrimInterval on a background global queue, then hands the work to the cache's
  // own queue.
  dispatch::after(autoTrimInterval(), dispatch::global(dispatch::Priority::Background), [weak] {
    auto self = weak.lock();
    // A dead cache ends the chain of timed passes.
    if (!self) return;
    // Re-armed before the pass is queued, so whoever sees a pass's effect knows the next is set.
    self->_trimRecursively();
    self->_trimInBackground();
  });
}

void ZQDiskCache::_trimInBackground() {
  std::weak_ptr<ZQDiskCache> weak = sharedFromThis<ZQDiskCache>();
  dispatch::async(_queue, [weak] {
    auto self = weak.lock();
    if (!self) return;
    LockGuard lock(self->_lock);
    // Limits are read at each pass, so a changed limit takes effect at the next one.
    self->_trimToCost(self->costLimit());
    self->_trimToCount(self->countLimit());
    self->_trimToAge(self->ageLimit());
    // The free-space target is checked last, after the other limits have removed what they can.
    self->_trimToFreeDiskSpace(self->freeDiskSpaceLimit());
  });
}

void ZQDiskCache::_trimToCost(std::uint64_t costLimit) {
  // Sizes are 64-bit, so only the largest signed 64-bit value and above mean "no limit".
  if (!_kv || costLimit >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return;
  _kv->removeItemsToFitSize(static_cast<std::int64_t>(costLimit));
}

void ZQDiskCache::_trimToCount(std::uint64_t countLimit) {
  // Counts at or above the largest signed 32-bit value mean no limit, because the storage takes an
  // int.
  if (!_kv || countLimit >= static_cast<std::uint64_t>(kInt32Max)) return;
  _kv->removeItemsToFitCount(static_cast<int>(countLimit));
}

void ZQDiskCache::_trimToAge(double ageLimit) {
  if (!_kv) return;
  // An age limit of zero or less empties the storage.
  if (ageLimit <= 0) {
    _kv->removeAllItems();
    return;
  }
  double now = std::floor(core::Clock::current().wallTime());
  if (now <= ageLimit) return;
  // The value passed on is a cutoff time, not an age: at time 1000000 with a limit of 3600, items
  // earlier than time 996400 are removed.
  double age = now - ageLimit;
  // A cutoff beyond the int range is skipped rather than truncated.
  if (age >= static_cast<double>(kInt32Max)) return;
  _kv->removeItemsEarlierThanTime(static_cast<int>(age));
}

void ZQDiskCache::_trimToFreeDiskSpace(std::uint64_t targetFreeDiskSpace) {
  // A target of 0 turns this trim off.
  if (!_kv || targetFreeDiskSpace == 0) return;
  std::int64_t totalBytes = _kv->getItemsSize();
  if (totalBytes <= 0) return;
  auto free = freeDiskSpace();
  if (!free) return;
  // When there is already enough free space, nothing is removed.
  if (targetFreeDiskSpace <= *free) return;
  std::uint64_t needed = targetFreeDiskSpace - *free;
  // Shrinks the cache by the shortfall: with a 500 MB target, 300 MB free and 250 MB cached, the
  // cost limit becomes 50 MB; with only 150 MB cached it becomes 0.
  std::uint64_t limit = needed >= static_cast<std::uint64_t>(totalBytes) ? 0 : static_cast<std::uint64_t>(totalBytes) - needed;
  _trimToCost(limit);
}

// ---------------------------------------------------------------------------------------------
// Extended data

std::optional<ns::Bytes> ZQDiskCache::getExtendedDataFromObject(const ns::Value& object) {
  // Only values that wrap an object can carry an attachment.
  auto owner = object.object();
  if (!owner) return std::nullopt;
  auto& table = attachments();
  std::lock_guard lock(table.lock);
  auto found = table.entries.find(owner.get());
  if (found == table.entries.end()) return std::nullopt;
  if (found->second.owner.lock() != owner) {
    // An earlier object at the same address: its attachment died with it.
    table.entries.erase(found);
    return std::nullopt;
  }
  // The bytes are returned by value, so later changes to the table do not reach the caller.
  return found->second.data;
}

void ZQDiskCache::setExtendedData(const std::optional<ns::Bytes>& extendedData, const ns::Value& object) {
  auto owner = object.object();
  if (!owner) return;
  auto& table = attachments();
  std::lock_guard lock(table.lock);
  if (!extendedData) {
    // nullopt removes any attachment the object had.
    table.entries.erase(owner.get());
    return;
  }
  // Replaces any earlier entry at this address, including one left by a dead object.
  table.entries[owner.get()] = Attachment{owner, *extendedData};
  if (table.entries.size() >= table.sweepAt) {
    for (auto it = table.entries.begin(); it != table.entries.end();) {
      it = it->second.owner.expired() ? table.entries.erase(it) : std::next(it);
    }
    // The next sweep waits until the table doubles, with a floor of 64: with 40 live entries left,
    // the next sweep comes at 80.
    table.sweepAt = std::max<std::size_t>(64, table.entries.size() * 2);
  }
}

std::string ZQDiskCache::description() const {
  std::string name = this->name();
  // The name is read through its lock; the path is fixed at creation.
  if (!name.empty()) {
    return ns::format("<%@: %p> (%@:%@)", className(), static_cast<const void*>(this), name, _path);
  }
  return ns::format("<%@: %p> (%@)", className(), static_cast<const void*>(this), _path);
}
