// A two-level object cache for general use: a memory cache in front of a disk cache, both for one
// folder. Reads try memory first and copy disk hits into memory; writes and removals go to both.
// It has no lock or queue of its own: the two caches provide thread safety and the callbacks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "image/cache/ZQDiskCache.h"
#include "image/cache/ZQMemoryCache.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class ZQCache : public objc::Object {
 public:
  // Logs that a name or path is needed and gives nullptr.
  static std::shared_ptr<ZQCache> init();
  // A cache in the app's Caches directory under `name`; nullptr for an empty name.
  static std::shared_ptr<ZQCache> initWithName(const std::string& name);
  // nullptr for an empty path or when the disk cache cannot be made there.
  static std::shared_ptr<ZQCache> initWithPath(const std::string& path);
  static std::shared_ptr<ZQCache> cacheWithName(const std::string& name) { return initWithName(name); }
  static std::shared_ptr<ZQCache> cacheWithPath(const std::string& path) { return initWithPath(path); }

  const std::string& name() const { return _name; }
  const std::shared_ptr<ZQMemoryCache>& memoryCache() const { return _memoryCache; }
  const std::shared_ptr<ZQDiskCache>& diskCache() const { return _diskCache; }

  bool containsObjectForKey(const std::string& key);
  ns::Value objectForKey(const std::string& key);
  // A nil object removes the key from both levels.
  void setObject(const ns::Value& object, const std::string& key);
  void removeObjectForKey(const std::string& key);
  void removeAllObjects();

  // A memory hit answers on a global queue; otherwise the disk cache's variant answers on its
  // queue.
  void containsObjectForKey(const std::string& key, std::function<void(const std::string& key, bool contains)> block);
  void objectForKey(const std::string& key, std::function<void(const std::string& key, const ns::Value& object)> block);
  void setObject(const ns::Value& object, const std::string& key, std::function<void()> block);
  void removeObjectForKey(const std::string& key, std::function<void(const std::string& key)> block);
  void removeAllObjectsWithBlock(std::function<void()> block);
  void removeAllObjectsWithProgressBlock(ZQKVStorage::ProgressBlock progress, ZQKVStorage::EndBlock end);

  std::string description() const override;
  std::string className() const override { return "ZQCache"; }

  struct Passkey {
    explicit Passkey() = default;
  };
  ZQCache(Passkey, std::string name, std::shared_ptr<ZQMemoryCache> memoryCache, std::shared_ptr<ZQDiskCache> diskCache);

 private:
  const std::string _name;
  const std::shared_ptr<ZQMemoryCache> _memoryCache;
  const std::shared_ptr<ZQDiskCache> _diskCache;
};
