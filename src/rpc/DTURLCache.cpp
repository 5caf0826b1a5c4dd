/*
 * Keys cached gateway answers by the MD5 of the request body rather than by URL. synthesisRequest
 * turns a POST into a key request, and every lookup, store and removal goes through it. Stores
 * accept only answers whose ETag is the quoted MD5 of their body. ETagForRequest recomputes that
 * value from the cached body.
 */
#include "rpc/DTURLCache.h"

#include "platform/net/URLResponse.h"
#include "rpc/DTMD5Util.h"

std::shared_ptr<DTURLCache> DTURLCache::sharedCache() {
  // Allocated once and never destroyed, so the shared cache outlives static destruction at exit.
  static auto* shared = new std::shared_ptr<DTURLCache>(std::make_shared<DTURLCache>(5242880, 52428800, diskPath()));
  return *shared;
}

DTURLCache::DTURLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::string diskPath)
    : ns::URLCache(memoryCapacity, diskCapacity, std::move(diskPath)) {}

std::optional<std::string> DTURLCache::CalculateETag(const ns::Bytes& data) {
  auto md5 = DTMD5Util::MD5StringFromData(data);
  if (!md5) return std::nullopt;
  return "\"" + *md5 + "\"";
}

bool DTURLCache::hasETagInResponse(const ns::CachedURLResponseRef& cachedResponse) {
  if (!cachedResponse) return false;
  auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(cachedResponse->response());
  if (!http) return false;
  auto etag = http->valueForHTTPHeaderField("ETag");
  if (!etag || etag->empty()) return false;
  // Compared as optionals: a body whose MD5 cannot be taken gives nullopt, which no header equals.
  return *etag == CalculateETag(cachedResponse->data());
}

ns::URLRequestRef DTURLCache::synthesisRequest(const ns::URLRequestRef& request) {
  if (!request || !request->URL() || !request->HTTPBody()) return nullptr;
  auto host = request->URL()->host();
  // Identical bodies share one key even when they come from different operations, and the key's
  // scheme is https whatever the request used.
  auto md5 = DTMD5Util::MD5StringFromData(*request->HTTPBody());
  if (!host || host->empty() || !md5) return nullptr;
  std::string base = "https://" + *host;
  // Two gateways on one host are told apart by their ports.
  if (auto port = request->URL()->port()) base += ":" + std::to_string(*port);
  base += "/rpcetag.html";
  // The MD5 goes in the fragment, so each body gets its own key under the same host and path.
  auto url = ns::URL::URLWithString(base + "#" + *md5);
  if (!url) return nullptr;
  return ns::URLRequest::requestWithURL(url);
}

std::optional<std::string> DTURLCache::ETagForRequest(const ns::URLRequestRef& request) {
  auto key = synthesisRequest(request);
  if (!key) return std::nullopt;
  auto cached = ns::URLCache::cachedResponseForRequest(key);
  if (!cached || !std::dynamic_pointer_cast<ns::HTTPURLResponse>(cached->response())) return std::nullopt;
  // The ETag is recomputed from the stored body rather than read from the stored header;
  // storeCachedResponse keeps only answers where the two match.
  return CalculateETag(cached->data());
}

ns::CachedURLResponseRef DTURLCache::cachedResponseForRequest(const ns::URLRequestRef& request) {
  auto key = synthesisRequest(request);
  return key ? ns::URLCache::cachedResponseForRequest(key) : nullptr;
}

void DTURLCache::storeCachedResponse(const ns::CachedURLResponseRef& cachedResponse, const ns::URLRequestRef& request) {
  if (!hasETagInResponse(cachedResponse)) return;
  if (auto key = synthesisRequest(request)) ns::URLCache::storeCachedResponse(cachedResponse, key);
}

void DTURLCache::removeCachedResponseForRequest(const ns::URLRequestRef& request) {
  if (auto key = synthesisRequest(request)) ns::URLCache::removeCachedResponseForRequest(key);
}
