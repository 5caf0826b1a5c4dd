#include "platform/net/URLCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/core/NoDestructor.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/AnswerHead.h"
#include "platform/net/URLResponse.h"
#include "platform/security/Digest.h"
#include "platform/security/Hex.h"

namespace ns {

namespace {

constexpr const char* kEntrySuffix = ".entry";
// An entry kept on disk is a small share of it, so one answer never turns the disk part over.
constexpr std::size_t kLargestDiskShare = 20;
// What the disk part may write a minute: a share of its capacity, and enough for small caches.
constexpr std::size_t kDiskWritesShare = 10;
constexpr std::size_t kLeastDiskWritesPerMinute = 1000000;

// An answer a load read takes the disk at most so many bytes for each byte that came over the
// wire for its body: a few hundred bytes of gzip that decode to half a megabyte stay in memory, so
// what loads in a loop make the disk write follows what they received.
constexpr long long kMostStoredPerReceived = 16;

bool outgrowsWhatItReceived(const CachedURLResponse& answer) {
  const long long received = answer.response()->receivedBodyLength();
  return received >= 0 && static_cast<long long>(answer.data().size()) > kMostStoredPerReceived * received;
}

std::size_t diskWritesPerMinute(std::size_t diskCapacity) {
  return std::max(diskCapacity / kDiskWritesShare, kLeastDiskWritesPerMinute);
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What an answer weighs in memory: its body, its header texts and a fixed share for the objects.
std::size_t costOf(const CachedURLResponse& r) {
  std::size_t cost = r.data().size() + 256;
  if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(r.response()))
    for (const auto& [n, v] : http->headerFields()) cost += n.size() + v.size();
  return cost;
}

// A stored head holds what one answer's head may: the network's limits on fields and bytes
// (each field counted as its "Name: value" line), so a cached answer is never more than a
// fetched one, and nothing beyond them is read back from a file.
bool headWithinAnswerLimits(std::size_t fields, std::size_t bytes) {
  return fields <= AnswerHead::kMaxFields && bytes <= AnswerHead::kMaxBytes;
}

std::size_t lineBytes(const std::string& name, const std::string& value) { return name.size() + value.size() + 4; }

// What one entry file may make when read, and so what one may hold when written: its own fields,
// a head within the answer limits (a pair of texts a field), a user info the size of a small
// dictionary, and text and data as long as the file may be plus the head, every reference to a
// shared string counted again.
constexpr std::size_t kEntryOwnObjects = 32;
constexpr std::size_t kEntryUserInfoObjects = 1024;
PropertyListBudget entryBudget(std::size_t largestFile) {
  PropertyListBudget budget;
  budget.objects = kEntryOwnObjects + 3 * AnswerHead::kMaxFields + kEntryUserInfoObjects;
  budget.bytes = largestFile + AnswerHead::kMaxBytes;
  return budget;
}

Value encodeEntry(const std::string& key, const CachedURLResponse& r, bool withUserInfo) {
  Dictionary d;
  d.setObject(key, "key");
  const URLResponseRef& response = r.response();
  d.setObject(response->URL() ? response->URL()->absoluteString() : std::string(), "url");
  if (auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response)) {
    d.setObject("http", "kind");
    d.setObject(Value(static_cast<long long>(http->statusCode())), "status");
    d.setObject(http->HTTPVersion(), "version");
    Array headers;
    std::size_t headBytes = 0;
    for (const auto& [n, v] : http->headerFields()) {
      headers.addObject(Array{Value(n), Value(v)});
      headBytes += lineBytes(n, v);
    }
    // A head no answer could have brought (one an app made) is not written: it would not be read.
    if (!headWithinAnswerLimits(headers.count(), headBytes)) return Value();
    d.setObject(headers, "headers");
  } else {
    d.setObject("url", "kind");
    if (response->MIMEType()) d.setObject(*response->MIMEType(), "mime");
    if (response->textEncodingName()) d.setObject(*response->textEncodingName(), "encoding");
    d.setObject(Value(response->expectedContentLength()), "expected");
  }
  d.setObject(Value::data(r.data()), "data");
  d.setObject(Value(static_cast<unsigned long>(r.storagePolicy())), "policy");
  if (withUserInfo && r.userInfo().count()) d.setObject(r.userInfo(), "userInfo");
  return d;
}

CachedURLResponseRef decodeEntry(const Value& v, const std::string& expectedKey) {
  if (v["key"].str() != expectedKey) return nullptr;
  // Bound first: a number lives inside its value, so a view of a temporary would dangle.
  const Value dataValue = v["data"], statusValue = v["status"], expectedValue = v["expected"], policyValue = v["policy"];
  const Bytes* data = dataValue.bytes();
  if (!data) return nullptr;
  URLRef url = URL::URLWithString(v["url"].str());
  URLResponseRef response;
  if (v["kind"].str() == "http") {
    const Number* status = statusValue.number();
    if (!status) return nullptr;
    HTTPHeaderFields fields;
    if (auto headers = v["headers"].array()) {
      // The budget the file was read with already bounds this; the head's own limits hold too.
      std::size_t headBytes = 0;
      for (const Value& pair : headers->values()) {
        if (!pair.at(0).isString() || !pair.at(1).isString()) continue;
        fields.emplace_back(pair.at(0).str(), pair.at(1).str());
        headBytes += lineBytes(fields.back().first, fields.back().second);
        if (!headWithinAnswerLimits(fields.size(), headBytes)) return nullptr;
      }
    }
    response = HTTPURLResponse::create(url, static_cast<long>(status->longLongValue()), v["version"].str("HTTP/1.1"),
                                       fields);
  } else {
    std::optional<std::string> mime, encoding;
    if (v["mime"].isString()) mime = v["mime"].str();
    if (v["encoding"].isString()) encoding = v["encoding"].str();
    const Number* expected = expectedValue.number();
    response = std::make_shared<URLResponse>(url, mime, expected ? expected->longLongValue() : -1, encoding);
  }
  Dictionary userInfo;
  if (auto info = v["userInfo"].dictionary()) userInfo = *info;
  const Number* policy = policyValue.number();
  auto storage = static_cast<URLCacheStoragePolicy>(policy ? policy->unsignedLongLongValue() : 0);
  return std::make_shared<CachedURLResponse>(response, *data, userInfo, storage);
}

}  // namespace

URLCache::URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity), diskWrites_(diskWritesPerMinute(diskCapacity)) {
  if (!diskPath.empty())
    directory_ = diskPath.front() == '/' ? diskPath : Sandbox::cachesDirectory() + "/" + diskPath;
}

URLCache::~URLCache() = default;

namespace {
std::mutex gSharedMutex;
bool gSharedMade = false;
core::NoDestructor<std::shared_ptr<URLCache>> gShared;  // read by loads on any thread
}  // namespace

std::shared_ptr<URLCache> URLCache::sharedURLCache() {
  std::lock_guard lock(gSharedMutex);
  if (!gSharedMade) {
    gSharedMade = true;
    std::string folder;
    if (Sandbox::isConfigured()) {
      auto main = Bundle::mainBundle();
      folder = main && !main->bundleIdentifier().empty() ? main->bundleIdentifier() : "URLCache";
    }
    *gShared = std::make_shared<URLCache>(512000, 10000000, folder);
  }
  return *gShared;
}

void URLCache::resetSharedURLCache() {
  std::lock_guard lock(gSharedMutex);
  gSharedMade = false;
  gShared->reset();
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache) {
  std::lock_guard lock(gSharedMutex);
  gSharedMade = true;
  *gShared = std::move(cache);
}

std::string URLCache::keyFor(const URLRequestRef& request) {
  if (!request || !request->URL()) return {};
  return request->URL()->absoluteString();
}

std::string URLCache::fileFor(const std::string& key) const {
  return cc::hexString(cc::sha256(key)).substr(0, 40) + kEntrySuffix;
}

CachedURLResponseRef URLCache::cachedResponseForRequest(const URLRequestRef& request) {
  std::string key = keyFor(request);
  if (key.empty()) return nullptr;
  std::lock_guard lock(mutex_);
  if (auto it = memory_.find(key); it != memory_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    if (!directory_.empty()) {
      loadDiskIndexLocked();
      touchDiskLocked(fileFor(key));
    }
    return it->second->response;
  }
  CachedURLResponseRef found = readDiskLocked(key);
  if (found) putMemoryLocked(key, found, costOf(*found));
  return found;
}

void URLCache::storeCachedResponse(const CachedURLResponseRef& cachedResponse, const URLRequestRef& request) {
  std::string key = keyFor(request);
  if (key.empty() || !cachedResponse || !cachedResponse->response()) return;
  URLCacheStoragePolicy policy = cachedResponse->storagePolicy();
  if (policy == NSURLCacheStorageNotAllowed) return;
  std::lock_guard lock(mutex_);
  putMemoryLocked(key, cachedResponse, costOf(*cachedResponse));
  if (directory_.empty()) return;
  loadDiskIndexLocked();
  if (policy == NSURLCacheStorageAllowed) writeDiskLocked(key, *cachedResponse);
  else removeDiskLocked(fileFor(key));  // a memory-only answer replaces any older disk copy
}

void URLCache::refreshCachedResponse(const CachedURLResponseRef& refreshed, const URLRequestRef& request) {
  std::string key = keyFor(request);
  if (key.empty() || !refreshed || !refreshed->response()) return;
  if (refreshed->storagePolicy() == NSURLCacheStorageNotAllowed) return;
  std::lock_guard lock(mutex_);
  putMemoryLocked(key, refreshed, costOf(*refreshed));
  if (directory_.empty()) return;
  loadDiskIndexLocked();
  touchDiskLocked(fileFor(key));  // still in use: the last to give way
}

void URLCache::removeCachedResponseForRequest(const URLRequestRef& request) {
  std::string key = keyFor(request);
  if (key.empty()) return;
  std::lock_guard lock(mutex_);
  removeMemoryLocked(key);
  if (directory_.empty()) return;
  loadDiskIndexLocked();
  removeDiskLocked(fileFor(key));
}

void URLCache::removeAllCachedResponses() {
  std::lock_guard lock(mutex_);
  lru_.clear();
  memory_.clear();
  memoryUsage_ = 0;
  if (directory_.empty()) return;
  loadDiskIndexLocked();
  std::vector<std::string> files;
  for (const auto& [file, _] : disk_) files.push_back(file);
  for (const auto& file : files) removeDiskLocked(file);
}

std::size_t URLCache::memoryCapacity() const {
  std::lock_guard lock(mutex_);
  return memoryCapacity_;
}

std::size_t URLCache::diskCapacity() const {
  std::lock_guard lock(mutex_);
  return diskCapacity_;
}

void URLCache::setMemoryCapacity(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  memoryCapacity_ = bytes;
  trimMemoryLocked();
}

void URLCache::setDiskCapacity(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  diskCapacity_ = bytes;
  diskWrites_.setBytesPerMinute(diskWritesPerMinute(bytes));
  if (directory_.empty()) return;
  loadDiskIndexLocked();
  trimDiskLocked();
}

std::size_t URLCache::currentMemoryUsage() const {
  std::lock_guard lock(mutex_);
  return memoryUsage_;
}

std::size_t URLCache::currentDiskUsage() const {
  std::lock_guard lock(mutex_);
  const_cast<URLCache*>(this)->loadDiskIndexLocked();
  return diskUsage_;
}

std::uint64_t URLCache::diskBytesWritten() const {
  std::lock_guard lock(mutex_);
  return diskBytesWritten_;
}

// --- memory -------------------------------------------------------------------------------------

void URLCache::putMemoryLocked(const std::string& key, const CachedURLResponseRef& response, std::size_t cost) {
  removeMemoryLocked(key);
  if (cost > memoryCapacity_) return;  // would push out everything else and still not fit
  lru_.push_front(MemoryEntry{key, response, cost});
  memory_[key] = lru_.begin();
  memoryUsage_ += cost;
  trimMemoryLocked();
}

void URLCache::removeMemoryLocked(const std::string& key) {
  auto it = memory_.find(key);
  if (it == memory_.end()) return;
  memoryUsage_ -= it->second->cost;
  lru_.erase(it->second);
  memory_.erase(it);
}

void URLCache::trimMemoryLocked() {
  while (memoryUsage_ > memoryCapacity_ && !lru_.empty()) {
    const MemoryEntry& oldest = lru_.back();
    memoryUsage_ -= oldest.cost;
    memory_.erase(oldest.key);
    lru_.pop_back();
  }
}

// --- disk ---------------------------------------------------------------------------------------

void URLCache::loadDiskIndexLocked() {
  if (diskLoaded_ || directory_.empty()) return;
  diskLoaded_ = true;
  FileManager::defaultManager()->createDirectoryAtPath(directory_, true, Dictionary{{"NSFilePosixPermissions", 0700}});
  auto names = FileManager::defaultManager()->contentsOfDirectoryAtPath(directory_);
  if (!names) return;
  struct Found {
    std::string file;
    std::size_t size;
    struct timespec mtime;
  };
  std::vector<Found> found;
  for (const Value& name : names->values()) {
    const std::string& file = name.str();
    std::string path = directory_ + "/" + file;
    if (!endsWith(file, kEntrySuffix)) {
      if (endsWith(file, ".tmp")) ::unlink(path.c_str());  // left by an interrupted write
      continue;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({file, static_cast<std::size_t>(st.st_size), st.st_mtim});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
    return a.file < b.file;
  });
  for (const Found& f : found) {
    std::uint64_t use = nextUse_++;
    disk_[f.file] = DiskEntry{f.size, use};
    diskOrder_[use] = f.file;
    diskUsage_ += f.size;
  }
  trimDiskLocked();
}

void URLCache::touchDiskLocked(const std::string& file) {
  auto it = disk_.find(file);
  if (it == disk_.end()) return;
  diskOrder_.erase(it->second.use);
  it->second.use = nextUse_++;
  diskOrder_[it->second.use] = file;
  // The next launch orders entries by modification time.
  std::string path = directory_ + "/" + file;
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

void URLCache::removeDiskLocked(const std::string& file) {
  auto it = disk_.find(file);
  if (it != disk_.end()) {
    diskUsage_ -= it->second.size;
    diskOrder_.erase(it->second.use);
    disk_.erase(it);
  }
  std::string path = directory_ + "/" + file;
  ::unlink(path.c_str());
}

void URLCache::trimDiskLocked() {
  while (diskUsage_ > diskCapacity_ && !diskOrder_.empty()) {
    std::string oldest = diskOrder_.begin()->second;
    removeDiskLocked(oldest);
  }
}

CachedURLResponseRef URLCache::readDiskLocked(const std::string& key) {
  if (directory_.empty()) return nullptr;
  loadDiskIndexLocked();
  std::string file = fileFor(key);
  if (!disk_.count(file)) return nullptr;
  // No longer than an entry is written, and making no more than one could hold.
  const std::size_t largest = diskCapacity_ / kLargestDiskShare;
  auto bytes = FileManager::readRegularFile(directory_ + "/" + file, largest);
  CachedURLResponseRef found;
  if (bytes)
    found = decodeEntry(PropertyListSerialization::propertyListWithData(*bytes, NSPropertyListImmutable, nullptr,
                                                                         nullptr, entryBudget(largest)),
                        key);
  if (!found) {
    removeDiskLocked(file);  // unreadable, oversized or another key's file: not worth keeping
    return nullptr;
  }
  touchDiskLocked(file);
  return found;
}

bool URLCache::writeDiskLocked(const std::string& key, const CachedURLResponse& response) {
  std::string file = fileFor(key);
  // An answer not written takes its older copy with it: no later read finds what it replaced.
  removeDiskLocked(file);
  const std::size_t largest = diskCapacity_ / kLargestDiskShare;
  if (response.data().size() > largest) return false;  // not even worth encoding
  if (outgrowsWhatItReceived(response)) return false;
  Bytes bytes = PropertyListSerialization::dataWithPropertyList(encodeEntry(key, response, true),
                                                                NSPropertyListBinaryFormat_v1_0, 0, nullptr,
                                                                entryBudget(largest));
  if (bytes.empty())  // user info a property list cannot hold: keep the answer without it
    bytes = PropertyListSerialization::dataWithPropertyList(encodeEntry(key, response, false),
                                                            NSPropertyListBinaryFormat_v1_0, 0, nullptr,
                                                            entryBudget(largest));
  if (bytes.empty() || bytes.size() > largest) return false;
  if (!diskWrites_.take(bytes.size())) return false;
  std::string path = directory_ + "/" + file;
  static std::atomic<unsigned> counter{0};
  std::string temp = path + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      out.close();
      ::unlink(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  diskBytesWritten_ += bytes.size();
  std::uint64_t use = nextUse_++;
  disk_[file] = DiskEntry{bytes.size(), use};
  diskOrder_[use] = file;
  diskUsage_ += bytes.size();
  trimDiskLocked();
  return true;
}

}  // namespace ns
