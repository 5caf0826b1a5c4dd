// How a GET load meets its URL cache, by the request's cache policy: a fresh answer (by
// Cache-Control max-age or Expires) is served without a request; a stale one with validators is
// asked again with If-None-Match / If-Modified-Since, and a 304 serves the cached body (refreshed
// by the 304's fields in memory, never written again); a 200 answer is stored unless the request
// carried Authorization or either side said no-store.
#pragma once

#include <memory>
#include <optional>

#include "platform/net/CachedURLResponse.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLTransfer.h"

namespace ns {

class URLCacheLoad {
 public:
  enum class Plan { Load, Serve, Revalidate, Unavailable };
  struct Decision {
    Plan plan = Plan::Load;
    CachedURLResponseRef cached;
  };

  // What the load does; `now` is wall time (seconds since 1970) on the platform clock.
  static Decision decide(const URLRequest& request, URLCache& cache, double now);
  // The request with the cached answer's validators added.
  static URLRequestRef conditionalRequest(const URLRequest& request, const CachedURLResponse& cached);
  // Whether this answer to this request may be kept.
  static bool mayStore(const URLRequest& request, const URLResponse& response);
  // Whether a stored answer is still fresh at `now`.
  static bool isFresh(const CachedURLResponse& cached, double now);

  // A client between the engine and the front end that stores what may be stored and answers a
  // 304 with the cached answer. `cached` is the answer being revalidated (or null).
  static std::shared_ptr<URLTransferClient> cachingClient(std::shared_ptr<URLTransferClient> inner,
                                                          std::shared_ptr<URLCache> cache, URLRequestRef request,
                                                          CachedURLResponseRef cached, bool frontEndStores);
  // Keeps an answer a front end's delegate agreed to (null: nothing is kept).
  static void store(URLCache& cache, const URLRequestRef& request, const CachedURLResponseRef& answer);
  // The response a transfer reports as its own (a 304 is replaced by the cached answer).
  static void setTransferResponse(URLTransfer& transfer, URLResponseRef response);
  // What the front end is offered to keep when it stores itself.
  static void setProposal(URLTransfer& transfer, CachedURLResponseRef answer);
};

}  // namespace ns
