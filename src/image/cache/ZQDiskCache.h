// A thread-safe persistent object cache over one key-value storage folder. It turns objects into
// bytes (keyed archiving, or callbacks its owner installs), keeps small values in the
// manifest and large ones in files named by the key's MD5, serialises every storage call under
// one lock, offers each operation synchronously and with a callback on its own queue, and holds
// to its size, count and age limits at every write (and every 60 seconds, with free disk space). A folder has at most one live
// cache in the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "image/cache/ZQKVStorage.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/dispatch/Queue.h"

class ZQDiskCache : public objc::Object {
 public:
  using ArchiveBlock = std::function<std::optional<ns::Bytes>(const ns::Value& object)>;
  using UnarchiveBlock = std::function<ns::Value(const ns::Bytes& data)>;
  // An empty name falls back to the MD5 name.
  using FileNameBlock = std::function<std::string(const std::string& key)>;

  // Caches are made only with a path: this raises "ZQDiskCache init error".
  [[noreturn]] static std::shared_ptr<ZQDiskCache> init();
  // With the default inline threshold of 20,480 bytes.
  static std::shared_ptr<ZQDiskCache> initWithPath(const std::string& path);
  // The live cache of that folder if there is one (whatever the threshold), else a new cache;
  // nullptr when the storage cannot be created. A threshold of 0 keeps every value in a file,
  // the largest value keeps every value in the manifest.
  static std::shared_ptr<ZQDiskCache> initWithPath(const std::string& path, std::uint64_t inlineThreshold);
  ~ZQDiskCache() override;
  // The process is ending: every live cache closes its storage once the operation under way has
  // ended, and later operations (queued ones included) and caches made afterwards keep nothing,
  // so no folder is written or made again while the data folder is removed.
  static void closeAll();
  // Lets caches made from now on open their storage again (tests that closed them).
  static void reopenForTesting();

  std::string name() const;
  void setName(std::string name);
  const std::string& path() const { return _path; }
  std::uint64_t inlineThreshold() const { return _inlineThreshold; }

  ArchiveBlock customArchiveBlock() const;
  void setCustomArchiveBlock(ArchiveBlock block);
  UnarchiveBlock customUnarchiveBlock() const;
  void setCustomUnarchiveBlock(UnarchiveBlock block);
  FileNameBlock customFileNameBlock() const;
  void setCustomFileNameBlock(FileNameBlock block);

  // Limits of the trim pass; the largest value (largest finite double for the age) means none.
  std::uint64_t countLimit() const { return _countLimit.load(std::memory_order_relaxed); }
  void setCountLimit(std::uint64_t limit) { _countLimit.store(limit, std::memory_order_relaxed); }
  std::uint64_t costLimit() const { return _costLimit.load(std::memory_order_relaxed); }
  void setCostLimit(std::uint64_t limit) { _costLimit.store(limit, std::memory_order_relaxed); }
  double ageLimit() const { return _ageLimit.load(std::memory_order_relaxed); }
  void setAgeLimit(double seconds) { _ageLimit.store(seconds, std::memory_order_relaxed); }
  // Free bytes the trim pass keeps on the volume of the home directory; 0 is off.
  std::uint64_t freeDiskSpaceLimit() const { return _freeDiskSpaceLimit.load(std::memory_order_relaxed); }
  void setFreeDiskSpaceLimit(std::uint64_t bytes) { _freeDiskSpaceLimit.store(bytes, std::memory_order_relaxed); }
  double autoTrimInterval() const { return _autoTrimInterval.load(std::memory_order_relaxed); }
  void setAutoTrimInterval(double seconds) { _autoTrimInterval.store(seconds, std::memory_order_relaxed); }

  bool errorLogsEnabled();
  void setErrorLogsEnabled(bool enabled);

  // Synchronous operations; each waits for the lock while it talks to the storage. An empty key
  // stands for none.
  bool containsObjectForKey(const std::string& key);
  ns::Value objectForKey(const std::string& key);
  // Also hands back the extended data stored with the value.
  ns::Value objectForKey(const std::string& key, std::optional<ns::Bytes>* extendedData);
  // A nil object removes the key. The object's attached extended data is stored with it.
  void setObject(const ns::Value& object, const std::string& key);
  // Stores the given extended data with the object (for values that cannot carry an attachment).
  void setObjectWithExtendedData(const ns::Value& object, const std::optional<ns::Bytes>& extendedData,
                                 const std::string& key);
  void removeObjectForKey(const std::string& key);
  void removeAllObjects();
  // -1 on a database error, 0 once the application terminated.
  std::int64_t totalCount();
  std::int64_t totalCost();
  void trimToCount(std::uint64_t count);
  void trimToCost(std::uint64_t cost);
  void trimToAge(double age);

  // Callback variants: the work and the callback run on the cache's queue. A cache released in
  // the meantime answers NO, nil or 0 and the callback still runs.
  void containsObjectForKey(const std::string& key, std::function<void(const std::string& key, bool contains)> block);
  void objectForKey(const std::string& key, std::function<void(const std::string& key, const ns::Value& object)> block);
  void setObject(const ns::Value& object, const std::string& key, std::function<void()> block);
  void removeObjectForKey(const std::string& key, std::function<void(const std::string& key)> block);
  void removeAllObjectsWithBlock(std::function<void()> block);
  // Progress and end run on the cache's queue while the lock is held.
  void removeAllObjectsWithProgressBlock(ZQKVStorage::ProgressBlock progress, ZQKVStorage::EndBlock end);
  void totalCountWithBlock(std::function<void(std::int64_t totalCount)> block);
  void totalCostWithBlock(std::function<void(std::int64_t totalCost)> block);
  void trimToCount(std::uint64_t count, std::function<void()> block);
  void trimToCost(std::uint64_t cost, std::function<void()> block);
  void trimToAge(double age, std::function<void()> block);

  // Extended data attached to an object (a platform object value; other values carry none).
  static std::optional<ns::Bytes> getExtendedDataFromObject(const ns::Value& object);
  // nullopt removes the attachment.
  static void setExtendedData(const std::optional<ns::Bytes>& extendedData, const ns::Value& object);

  std::string description() const override;
  std::string className() const override { return "ZQDiskCache"; }

  struct Passkey {
    explicit Passkey() = default;
  };
  ZQDiskCache(Passkey, std::shared_ptr<ZQKVStorage> kv, std::string path, std::uint64_t inlineThreshold);

 private:
  class LockGuard;

  void _save(const ns::Value& object, const std::string& key, const std::optional<ns::Bytes>& extendedData);
  ns::Value _load(const std::string& key, std::optional<ns::Bytes>* extendedData);
  std::string _filenameForKey(const std::string& key) const;
  void _trimRecursively();
  void _trimInBackground();
  void _trimToCost(std::uint64_t costLimit);
  void _trimToCount(std::uint64_t countLimit);
  void _trimToAge(double ageLimit);
  void _trimToFreeDiskSpace(std::uint64_t targetFreeDiskSpace);
  void _appWillBeTerminated();

  std::shared_ptr<ZQKVStorage> _kv;
  dispatch::Semaphore _lock{1};
  dispatch::QueueRef _queue;
  mutable std::mutex _propertyLock;  // guards the name and the custom blocks
  std::string _name;
  const std::string _path;
  const std::uint64_t _inlineThreshold;
  const ZQKVStorageType _storageType;
  ArchiveBlock _customArchiveBlock;
  UnarchiveBlock _customUnarchiveBlock;
  FileNameBlock _customFileNameBlock;
  std::atomic<std::uint64_t> _countLimit{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<std::uint64_t> _costLimit{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<double> _ageLimit{std::numeric_limits<double>::max()};
  std::atomic<std::uint64_t> _freeDiskSpaceLimit{0};
  std::atomic<double> _autoTrimInterval{60.0};
  std::shared_ptr<objc::Object> _terminateObserver;
};
