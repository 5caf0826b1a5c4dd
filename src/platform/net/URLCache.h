// A cache of URL answers keyed by the request's URL (its whole text, fragment included), held in
// memory up to one capacity and on disk, in a folder under the app's caches directory, up to
// another. The least recently used answers give way first. Persisted answers survive a restart
// of the process; entries whose storage policy allows memory only stay off the disk, and so do
// entries larger than a twentieth of the disk capacity, answers whose body is more than 16 times
// what came over the wire for it (URLResponse::receivedBodyLength), and entries past the disk's
// write budget (a tenth of the disk capacity a minute, at least 1,000,000 bytes): what loads in a
// loop make the cache write follows what they received and time, not what their answers decode to.
// A revalidation (a 304) writes nothing: what it confirms is refreshed in memory only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/core/Object.h"
#include "platform/net/CachedURLResponse.h"
#include "platform/net/URLCacheWriteBudget.h"
#include "platform/net/URLRequest.h"

namespace ns {

class URLCache : public objc::Object {
 public:
  // `diskPath` is a folder relative to the caches directory (or an absolute path); empty keeps
  // the cache in memory only. The folder is made on first use.
  URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::string diskPath);
  ~URLCache() override;

  // The cache URL connections and default sessions use. Made on first use (512 KB of memory,
  // 10 MB of disk in a folder named by the bundle identifier); an app may install its own, and
  // null takes caching away.
  static std::shared_ptr<URLCache> sharedURLCache();
  static void setSharedURLCache(std::shared_ptr<URLCache> cache);
  // The next sharedURLCache() makes a new default one (in the sandbox of the moment).
  static void resetSharedURLCache();

  virtual CachedURLResponseRef cachedResponseForRequest(const URLRequestRef& request);
  virtual void storeCachedResponse(const CachedURLResponseRef& cachedResponse, const URLRequestRef& request);
  virtual void removeCachedResponseForRequest(const URLRequestRef& request);
  // Keeps what a revalidation learnt about an answer already kept (the fields a 304 brought, the
  // time it was confirmed) in memory; the copy on disk is not written again, so a 304 costs the
  // disk nothing however large the body it stands for. That copy keeps its older time: once out
  // of memory (after a restart) it is asked about again.
  virtual void refreshCachedResponse(const CachedURLResponseRef& refreshed, const URLRequestRef& request);
  void removeAllCachedResponses();

  std::size_t memoryCapacity() const;
  std::size_t diskCapacity() const;
  // Shrinking a capacity evicts at once. The disk capacity sets the largest entry kept on disk and
  // the write budget too.
  void setMemoryCapacity(std::size_t bytes);
  void setDiskCapacity(std::size_t bytes);
  std::size_t currentMemoryUsage() const;
  std::size_t currentDiskUsage() const;
  // The bytes of entries written to disk since this cache was made.
  std::uint64_t diskBytesWritten() const;
  // The folder the disk part lives in ("" for a memory-only cache).
  const std::string& diskDirectory() const { return directory_; }

  std::string className() const override { return "NSURLCache"; }

 private:
  struct MemoryEntry {
    std::string key;
    CachedURLResponseRef response;
    std::size_t cost;
  };
  struct DiskEntry {
    std::size_t size;
    std::uint64_t use;
  };

  static std::string keyFor(const URLRequestRef& request);
  std::string fileFor(const std::string& key) const;
  void loadDiskIndexLocked();
  void trimMemoryLocked();
  void trimDiskLocked();
  void putMemoryLocked(const std::string& key, const CachedURLResponseRef& response, std::size_t cost);
  void removeMemoryLocked(const std::string& key);
  void removeDiskLocked(const std::string& file);
  void touchDiskLocked(const std::string& file);
  CachedURLResponseRef readDiskLocked(const std::string& key);
  bool writeDiskLocked(const std::string& key, const CachedURLResponse& response);

  mutable std::mutex mutex_;
  std::size_t memoryCapacity_;
  std::size_t diskCapacity_;
  std::string directory_;

  std::list<MemoryEntry> lru_;  // most recently used first
  std::unordered_map<std::string, std::list<MemoryEntry>::iterator> memory_;
  std::size_t memoryUsage_ = 0;

  bool diskLoaded_ = false;
  std::unordered_map<std::string, DiskEntry> disk_;  // by file name
  std::map<std::uint64_t, std::string> diskOrder_;   // use counter -> file name, oldest first
  std::uint64_t nextUse_ = 1;
  std::size_t diskUsage_ = 0;
  URLCacheWriteBudget diskWrites_;
  std::uint64_t diskBytesWritten_ = 0;
};
using URLCacheRef = std::shared_ptr<URLCache>;

}  // namespace ns
