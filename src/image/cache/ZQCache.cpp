/*
 * Joins a memory cache and a disk cache under one name, taken from the folder's last path
 * component. Synchronous reads try memory and then disk, copying a disk hit into memory; writes
 * and removals go to memory first and then to disk. The callback variants answer memory hits on a
 * global queue and leave everything else to the disk cache, whose callbacks run on its own queue.
 */
#include "image/cache/ZQCache.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"

ZQCache::ZQCache(Passkey, std::string name, std::shared_ptr<ZQMemoryCache> memoryCache,
                 std::shared_ptr<ZQDiskCache> diskCache)
    : _name(std::move(name)), _memoryCache(std::move(memoryCache)), _diskCache(std::move(diskCache)) {}

std::shared_ptr<ZQCache> ZQCache::init() {
  // Logs the message, then fails through the empty-path check.
  ns::log("Use \"initWithName\" or \"initWithPath\" to create ZQCache instance.");
  return initWithPath(std::string());
}

std::shared_ptr<ZQCache> ZQCache::initWithName(const std::string& name) {
  if (name.empty()) return nullptr;
  // Takes the first Caches folder of the user domain, with ~ expanded; if there is none, the
  // result is nullptr.
  ns::Array directories = ns::NSSearchPathForDirectoriesInDomains(ns::NSCachesDirectory, ns::NSUserDomainMask, true);
  const std::string& cacheFolder = directories.firstObject().str();
  if (cacheFolder.empty()) return nullptr;
  return initWithPath(ns::stringByAppendingPathComponent(cacheFolder, name));
}

std::shared_ptr<ZQCache> ZQCache::initWithPath(const std::string& path) {
  if (path.empty()) return nullptr;
  // The disk cache is made first, so a folder that cannot be opened never creates a memory cache.
  auto diskCache = ZQDiskCache::initWithPath(path);
  if (!diskCache) return nullptr;
  // The memory cache is named after the folder's last component: ".../Caches/images" gives
  // "images".
  std::string name = ns::lastPathComponent(path);
  auto memoryCache = ZQMemoryCache::init();
  memoryCache->setName(name);
  return std::make_shared<ZQCache>(Passkey(), std::move(name), std::move(memoryCache), std::move(diskCache));
}

bool ZQCache::containsObjectForKey(const std::string& key) {
  return _memoryCache->containsObjectForKey(ns::Value(key)) || _diskCache->containsObjectForKey(key);
}

ns::Value ZQCache::objectForKey(const std::string& key) {
  ns::Value object = _memoryCache->objectForKey(ns::Value(key));
  if (object.isNil()) {
    object = _diskCache->objectForKey(key);
    // A disk hit is copied into memory so the next read of that key is served from memory.
    if (!object.isNil()) _memoryCache->setObject(object, ns::Value(key));
  }
  return object;
}

void ZQCache::setObject(const ns::Value& object, const std::string& key) {
  _memoryCache->setObject(object, ns::Value(key));
  _diskCache->setObject(object, key);
}

void ZQCache::removeObjectForKey(const std::string& key) {
  _memoryCache->removeObjectForKey(ns::Value(key));
  _diskCache->removeObjectForKey(key);
}

void ZQCache::removeAllObjects() {
  _memoryCache->removeAllObjects();
  _diskCache->removeAllObjects();
}

void ZQCache::containsObjectForKey(const std::string& key,
                                   std::function<void(const std::string& key, bool contains)> block) {
  if (!block) return;
  // A memory hit still answers through the block on another queue, never inline on the caller's
  // thread.
  if (_memoryCache->containsObjectForKey(ns::Value(key))) {
    dispatch::async(dispatch::global(dispatch::Priority::Default), [key, block = std::move(block)] { block(key, true); });
  } else {
    _diskCache->containsObjectForKey(key, std::move(block));
  }
}

void ZQCache::objectForKey(const std::string& key,
                           std::function<void(const std::string& key, const ns::Value& object)> block) {
  if (!block) return;
  ns::Value object = _memoryCache->objectForKey(ns::Value(key));
  if (!object.isNil()) {
    dispatch::async(dispatch::global(dispatch::Priority::Default),
                    [key, object, block = std::move(block)] { block(key, object); });
    return;
  }
  // Held weakly, so a slow disk read does not keep the memory cache alive.
  std::weak_ptr<ZQMemoryCache> memory = _memoryCache;
  _diskCache->objectForKey(key, [memory, block = std::move(block)](const std::string& key, const ns::Value& object) {
    auto memoryCache = memory.lock();
    // Copies the hit into memory unless the key was set there in the meantime, so the older disk
    // copy never overwrites a newer value.
    if (memoryCache && !object.isNil() && !memoryCache->containsObjectForKey(ns::Value(key))) {
      memoryCache->setObject(object, ns::Value(key));
    }
    block(key, object);
  });
}

void ZQCache::setObject(const ns::Value& object, const std::string& key, std::function<void()> block) {
  // Memory is updated at once; only the disk write waits for the queue, and the block runs after
  // it.
  _memoryCache->setObject(object, ns::Value(key));
  _diskCache->setObject(object, key, std::move(block));
}

void ZQCache::removeObjectForKey(const std::string& key, std::function<void(const std::string& key)> block) {
  _memoryCache->removeObjectForKey(ns::Value(key));
  _diskCache->removeObjectForKey(key, std::move(block));
}

void ZQCache::removeAllObjectsWithBlock(std::function<void()> block) {
  // Memory is cleared synchronously before the disk removal is queued, so reads right after this
  // call miss in memory.
  _memoryCache->removeAllObjects();
  _diskCache->removeAllObjectsWithBlock(std::move(block));
}

void ZQCache::removeAllObjectsWithProgressBlock(ZQKVStorage::ProgressBlock progress, ZQKVStorage::EndBlock end) {
  _memoryCache->removeAllObjects();
  _diskCache->removeAllObjectsWithProgressBlock(std::move(progress), std::move(end));
}

std::string ZQCache::description() const {
  // With a name the text is "<ZQCache: address> (name)"; without one the parenthesised part is
  // left off.
  if (!_name.empty()) return ns::format("<%@: %p> (%@)", className(), static_cast<const void*>(this), _name);
  return ns::format("<%@: %p>", className(), static_cast<const void*>(this));
}
