// The gateway client's private answer cache for ETag revalidation. An answer is kept only when
// its "ETag" is the quoted MD5 of its body, under a key made from the MD5 of the request body
// (the gateway posts every call to one address), so the next identical request can send
// "If-None-Match" and take a 304 answer from here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/net/URLCache.h"

class DTURLCache : public ns::URLCache {
 public:
  // 5 MiB in memory, 50 MiB on disk in "RPC.db" under the caches directory; made on first use.
  static std::shared_ptr<DTURLCache> sharedCache();
  static std::string diskPath() { return "RPC.db"; }

  DTURLCache(std::size_t memoryCapacity, std::size_t diskCapacity, std::string diskPath);

  // The quoted MD5 of the answer cached for this request's body, or nullopt.
  std::optional<std::string> ETagForRequest(const ns::URLRequestRef& request);
  // The answer cached for this request's body.
  ns::CachedURLResponseRef cachedResponseForRequest(const ns::URLRequestRef& request) override;
  // Stores the answer under this request's body only when its ETag matches its body.
  void storeCachedResponse(const ns::CachedURLResponseRef& cachedResponse, const ns::URLRequestRef& request) override;
  void removeCachedResponseForRequest(const ns::URLRequestRef& request) override;

  // "\"" + MD5 text + "\"" (34 characters); nullopt for empty data.
  static std::optional<std::string> CalculateETag(const ns::Bytes& data);
  // Whether the cached answer is an HTTP answer whose non-empty "ETag" equals CalculateETag of its body.
  static bool hasETagInResponse(const ns::CachedURLResponseRef& cachedResponse);
  // The key request: a GET of https://<gateway host>[:port]/rpcetag.html#<MD5 of the body>;
  // nullptr when the request has no host or no body.
  static ns::URLRequestRef synthesisRequest(const ns::URLRequestRef& request);

  std::string className() const override { return "DTURLCache"; }
};
