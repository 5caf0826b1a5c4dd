// A response with its body as a cache would keep it, offered to a connection's delegate before the
// load finishes so it can change or refuse what is stored.
#pragma once

#include <memory>

#include "platform/core/Value.h"
#include "platform/net/URLResponse.h"

namespace ns {

enum URLCacheStoragePolicy : unsigned long {
  NSURLCacheStorageAllowed = 0,
  NSURLCacheStorageAllowedInMemoryOnly = 1,
  NSURLCacheStorageNotAllowed = 2,
};

class CachedURLResponse : public objc::Object {
 public:
  CachedURLResponse(URLResponseRef response, Bytes data, Dictionary userInfo = Dictionary(),
                    URLCacheStoragePolicy storagePolicy = NSURLCacheStorageAllowed)
      : response_(std::move(response)), data_(std::move(data)), userInfo_(std::move(userInfo)), policy_(storagePolicy) {}

  const URLResponseRef& response() const { return response_; }
  const Bytes& data() const { return data_; }
  const Dictionary& userInfo() const { return userInfo_; }
  URLCacheStoragePolicy storagePolicy() const { return policy_; }

  std::string className() const override { return "NSCachedURLResponse"; }

 private:
  URLResponseRef response_;
  Bytes data_;
  Dictionary userInfo_;
  URLCacheStoragePolicy policy_;
};
using CachedURLResponseRef = std::shared_ptr<CachedURLResponse>;

}  // namespace ns
