/*
 * Decides how an HTTP GET load uses a URLCache, and wraps a transfer client so that answers are
 * kept or revalidated. decide() looks the request up and picks a plan from its cache policy and
 * the stored answer's freshness, and conditionalRequest() adds the cached validators for a
 * revalidation. CachingClient sits between the transfer and the inner client and forwards every
 * callback. On a 304 it hands on the cached answer, merged with the 304's fields, and replays the
 * cached body; otherwise it collects the body up to a limit and, at finish, stores it or leaves it
 * on the transfer as a proposal. Each answer it keeps is stamped with the wall time it arrived,
 * which isFresh() reads back to work out its age.
 */
#include "platform/net/URLCacheLoad.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/core/Clock.h"
#include "platform/net/AsciiCase.h"
#include "platform/net/URLResponse.h"

namespace ns {

namespace {

// Where a stored answer keeps the wall time it arrived at.
constexpr const char* kReceivedAtKey = "URLCacheReceivedAt";
// The most body bytes a load buffers for the cache, whatever the cache's capacities: 8 × 1024 ×
// 1024 = 8,388,608.
constexpr std::size_t kMaxKeptBody = 8 * 1024 * 1024;

// Only http and https URLs take part, with the scheme compared in lower case; a URL with no scheme
// is never cached.
bool isHTTP(const URLRequest& request) {
  const URLRef& url = request.URL();
  if (!url || !url->scheme()) return false;
  std::string scheme = lowercase(*url->scheme());
  return scheme == "http" || scheme == "https";
}

// The Cache-Control directives, lower case, without blanks ("max-age=60", "no-store").
std::vector<std::string> directives(const std::optional<std::string>& field) {
  std::vector<std::string> out;
  if (!field) return out;
  std::string text = lowercase(*field);
  std::size_t start = 0;
  // The test is start <= size, so text after the last comma is still read; a trailing comma yields
  // an empty part, which is dropped. Blanks inside a part go too, so "Max-Age = 60, No-Store"
  // gives "max-age=60" and "no-store".
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    part.erase(std::remove_if(part.begin(), part.end(), [](unsigned char c) { return std::isspace(c); }), part.end());
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& directive) {
  return std::find(list.begin(), list.end(), directive) != list.end();
}

// A "name=seconds" directive's value; nullopt when absent or not a number.
std::optional<double> seconds(const std::vector<std::string>& list, const std::string& name) {
  for (const auto& d : list) {
    // A prefix test. Only the first matching directive counts: "max-age=\"120\"" gives 120, while
    // "max-age=1.5" or "max-age=-1" gives nullopt, even if a valid one follows.
    if (d.rfind(name + "=", 0) != 0) continue;
    std::string value = d.substr(name.size() + 1);
    if (!value.empty() && value.front() == '"' && value.back() == '"' && value.size() >= 2)
      value = value.substr(1, value.size() - 2);
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    return std::strtod(value.c_str(), nullptr);
  }
  return std::nullopt;
}

std::optional<double> httpDate(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  time_t t = curl_getdate(field->c_str(), nullptr);
  // curl_getdate returns -1 for text it cannot parse, so such a date is treated as absent.
  if (t < 0) return std::nullopt;
  return static_cast<double>(t);
}

HTTPURLResponseRef httpOf(const URLResponseRef& response) { return std::dynamic_pointer_cast<HTTPURLResponse>(response); }

bool hasValidator(const HTTPURLResponse& response) {
  return response.valueForHTTPHeaderField("ETag") || response.valueForHTTPHeaderField("Last-Modified");
}

bool requestSaysNoCache(const URLRequest& request) {
  auto control = directives(request.valueForHTTPHeaderField("Cache-Control"));
  if (has(control, "no-cache") || has(control, "max-age=0")) return true;
  auto pragma = request.valueForHTTPHeaderField("Pragma");
  return pragma && lowercase(*pragma).find("no-cache") != std::string::npos;
}

// The stamp is a number under kReceivedAtKey, and the storage policy is always Allowed; isFresh
// and store() read the stamp back.
CachedURLResponseRef stamped(const URLResponseRef& response, Bytes data, double receivedAt) {
  Dictionary info;
  info.setObject(Value(receivedAt), kReceivedAtKey);
  return std::make_shared<CachedURLResponse>(response, std::move(data), info, NSURLCacheStorageAllowed);
}

// The cached answer with the header fields a 304 brought (its body length stays the cached one).
HTTPURLResponseRef merged(const HTTPURLResponse& cached, const HTTPURLResponse& notModified) {
  HTTPHeaderFields fields = cached.headerFields();
  for (const auto& [name, value] : notModified.headerFields()) {
    std::string lower = lowercase(name);
    // The body handed on is the cached one, so the 304's length and encoding fields must not
    // describe it. Names match case-insensitively: a cached "ETag: a" and a 304's "etag: b" give
    // "ETag: b".
    if (lower == "content-length" || lower == "transfer-encoding" || lower == "content-encoding") continue;
    auto same = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return lowercase(f.first) == lower; });
    if (same != fields.end())
      same->second = value;
    else
      fields.emplace_back(name, value);
  }
  auto refreshed = HTTPURLResponse::create(cached.URL(), cached.statusCode(), cached.HTTPVersion(), fields);
  // What this load received for it: a 304 has no body. Whoever would keep the answer again weighs
  // that, not what the cached answer once received.
  refreshed->setReceivedBodyLength(0);
  return refreshed;
}

double cacheWallNow() { return core::Clock::current().wallTime(); }

class CachingClient : public URLTransferClient {
 public:
  CachingClient(std::shared_ptr<URLTransferClient> inner, std::shared_ptr<URLCache> cache, URLRequestRef request,
                CachedURLResponseRef cached, bool frontEndStores)
      : inner_(std::move(inner)),
        cache_(std::move(cache)),
        request_(std::move(request)),
        cached_(std::move(cached)),
        frontEndStores_(frontEndStores) {
    // A body larger than the cache, or than what is worth holding in memory meanwhile, is not kept.
    limit_ = std::min<std::size_t>(std::max(cache_->memoryCapacity(), cache_->diskCapacity()), kMaxKeptBody);
  }

  bool transferHandlesChallenges() const override { return inner_->transferHandlesChallenges(); }
  void transferWillRedirect(URLTransfer& t, const HTTPURLResponseRef& r, const URLRequestRef& p) override {
    inner_->transferWillRedirect(t, r, p);
  }
  void transferDidReceiveChallenge(URLTransfer& t, const URLAuthenticationChallengeRef& c) override {
    inner_->transferDidReceiveChallenge(t, c);
  }
  void transferDidSendBodyData(URLTransfer& t, std::int64_t a, std::int64_t b, std::int64_t c) override {
    inner_->transferDidSendBodyData(t, a, b, c);
  }
  void transferNeedNewBodyStream(URLTransfer& t) override { inner_->transferNeedNewBodyStream(t); }

  void transferDidReceiveResponse(URLTransfer& t, const URLResponseRef& response) override {
    auto http = httpOf(response);
    auto cachedHTTP = cached_ ? httpOf(cached_->response()) : nullptr;
    // The refresh path needs a cached HTTP answer. Without one, a 304 goes the ordinary way, and
    // mayStore rejects it because it is not a 200.
    if (http && cachedHTTP && http->statusCode() == 304) {
      // Not modified: the cached answer stands, refreshed by the 304's fields.
      auto refreshed = merged(*cachedHTTP, *http);
      notModified_ = true;
      // The transfer records the merged answer, which carries the cached status code rather than
      // 304, before the inner client hears of it.
      URLCacheLoad::setTransferResponse(t, refreshed);
      cache_->refreshCachedResponse(stamped(refreshed, cached_->data(), cacheWallNow()), request_);
      inner_->transferDidReceiveResponse(t, refreshed);
      Bytes body = cached_->data();
      // The cached body arrives as a single chunk, and notModified_ makes any data from the
      // network be ignored.
      if (!body.empty()) inner_->transferDidReceiveData(t, std::move(body));
      return;
    }
    // mayStore judges the request actually sent (with any added validators), while storing and
    // removing use request_ as the key.
    collecting_ = URLCacheLoad::mayStore(*t.currentRequest(), *response);
    // A non-200 answer that will not be kept, such as a 404 on revalidation, drops the stored one.
    // A 200 that may not be stored leaves it in place.
    if (!collecting_ && cached_ && http && http->statusCode() != 200) cache_->removeCachedResponseForRequest(request_);
    response_ = response;
    inner_->transferDidReceiveResponse(t, response);
  }

  void transferDidReceiveData(URLTransfer& t, Bytes&& data) override {
    if (notModified_) return;  // a 304 has no body of its own
    if (collecting_) {
      // Once the limit is passed, collecting stops for the rest of the load and the buffer is
      // freed, but the data still reaches the inner client.
      if (body_.size() + data.size() > limit_) {
        collecting_ = false;
        body_.clear();
        body_.shrink_to_fit();
      } else {
        body_.insert(body_.end(), data.begin(), data.end());
      }
    }
    inner_->transferDidReceiveData(t, std::move(data));
  }

  void transferDidFinish(URLTransfer& t) override {
    if (collecting_ && response_) {
      auto answer = stamped(response_, std::move(body_), cacheWallNow());
      // The answer is set on the transfer, or stored, before the inner client learns of the
      // finish.
      if (frontEndStores_) {
        URLCacheLoad::setProposal(t, answer);
      } else {
        cache_->storeCachedResponse(answer, request_);
      }
    }
    inner_->transferDidFinish(t);
  }

  // A failed load stores nothing; whatever was collected is dropped with the client.
  void transferDidFail(URLTransfer& t, const ErrorRef& error) override { inner_->transferDidFail(t, error); }

 private:
  std::shared_ptr<URLTransferClient> inner_;
  std::shared_ptr<URLCache> cache_;
  URLRequestRef request_;  // as the front end asked, without validators: the cache's key
  // The answer decide() found, needed for the 304 path; null on a plain load.
  CachedURLResponseRef cached_;
  bool frontEndStores_;
  URLResponseRef response_;
  bool collecting_ = false;
  bool notModified_ = false;
  std::size_t limit_ = 0;
  Bytes body_;
};

}  // namespace

// Age is now minus the stamp (never negative) plus any Age field; lifetime is max-age, else
// Expires minus Date (or minus the stamp). For example, received at 1000 with now 1030 and Age 10
// gives an age of 40, so max-age 60 is fresh. With no stamp the age comes from Age alone. With
// neither max-age nor Expires, lifetime is 0 and the answer is stale.
bool URLCacheLoad::isFresh(const CachedURLResponse& cached, double now) {
  auto http = httpOf(cached.response());
  if (!http) return false;
  auto control = directives(http->valueForHTTPHeaderField("Cache-Control"));
  if (has(control, "no-cache")) return false;
  const Value received = cached.userInfo().objectForKey(kReceivedAtKey);
  const Number* receivedNumber = received.number();
  double receivedAt = receivedNumber ? receivedNumber->doubleValue() : now;
  double age = std::max(0.0, now - receivedAt);
  if (auto ageField = http->valueForHTTPHeaderField("Age")) age += std::max(0.0, std::strtod(ageField->c_str(), nullptr));
  double lifetime = 0;
  // max-age wins over Expires; a max-age that does not parse falls through to Expires.
  if (auto maxAge = seconds(control, "max-age")) {
    lifetime = *maxAge;
  } else if (auto expires = httpDate(http->valueForHTTPHeaderField("Expires"))) {
    auto date = httpDate(http->valueForHTTPHeaderField("Date"));
    lifetime = *expires - date.value_or(receivedAt);
  }
  return lifetime > age;
}

URLCacheLoad::Decision URLCacheLoad::decide(const URLRequest& request, URLCache& cache, double now) {
  Decision d;
  // The decision stays at its default, with no cached answer, so the load goes to the network
  // untouched.
  if (request.HTTPMethod() != "GET" || !isHTTP(request)) return d;
  URLRequestCachePolicy policy = request.cachePolicy();
  if (policy == NSURLRequestReloadIgnoringLocalCacheData || policy == NSURLRequestReloadIgnoringLocalAndRemoteCacheData)
    return d;
  auto key = std::make_shared<URLRequest>(request);
  d.cached = cache.cachedResponseForRequest(key);
  // This serves any answer found, stale or not HTTP, and never loads.
  if (policy == NSURLRequestReturnCacheDataDontLoad) {
    d.plan = d.cached ? Plan::Serve : Plan::Unavailable;
    return d;
  }
  if (!d.cached) return d;
  if (policy == NSURLRequestReturnCacheDataElseLoad) {
    d.plan = Plan::Serve;
    return d;
  }
  auto http = httpOf(d.cached->response());
  // A non-HTTP answer can be neither judged fresh nor revalidated, so the load runs plainly.
  if (!http) {
    d.cached.reset();
    return d;
  }
  // Only the protocol policy serves a fresh answer; any other policy reaching here revalidates or
  // reloads.
  if (policy == NSURLRequestUseProtocolCachePolicy && !requestSaysNoCache(request) && isFresh(*d.cached, now)) {
    d.plan = Plan::Serve;
    return d;
  }
  if (hasValidator(*http)) {
    d.plan = Plan::Revalidate;
    return d;
  }
  // A stale answer with no validator is useless, so it is dropped and the load is plain.
  d.cached.reset();
  return d;
}

URLRequestRef URLCacheLoad::conditionalRequest(const URLRequest& request, const CachedURLResponse& cached) {
  auto conditional = request.mutableCopy();
  if (auto http = httpOf(cached.response())) {
    // Validators the caller set itself are kept, not overwritten.
    if (auto etag = http->valueForHTTPHeaderField("ETag"))
      if (!request.valueForHTTPHeaderField("If-None-Match")) conditional->setValue(*etag, "If-None-Match");
    if (auto modified = http->valueForHTTPHeaderField("Last-Modified"))
      if (!request.valueForHTTPHeaderField("If-Modified-Since")) conditional->setValue(*modified, "If-Modified-Since");
  }
  return conditional;
}

bool URLCacheLoad::mayStore(const URLRequest& request, const URLResponse& response) {
  const auto* http = dynamic_cast<const HTTPURLResponse*>(&response);
  if (!http || http->statusCode() != 200 || request.HTTPMethod() != "GET" || !isHTTP(request)) return false;
  if (request.cachePolicy() == NSURLRequestReloadIgnoringLocalAndRemoteCacheData) return false;
  // A request carrying Authorization is never kept.
  if (request.valueForHTTPHeaderField("Authorization")) return false;
  if (has(directives(request.valueForHTTPHeaderField("Cache-Control")), "no-store")) return false;
  auto control = directives(http->valueForHTTPHeaderField("Cache-Control"));
  if (has(control, "no-store")) return false;
  // Worth keeping only with a lifetime or a way to revalidate.
  bool lifetime = seconds(control, "max-age").has_value() || http->valueForHTTPHeaderField("Expires").has_value();
  return lifetime || hasValidator(*http);
}

std::shared_ptr<URLTransferClient> URLCacheLoad::cachingClient(std::shared_ptr<URLTransferClient> inner,
                                                               std::shared_ptr<URLCache> cache, URLRequestRef request,
                                                               CachedURLResponseRef cached, bool frontEndStores) {
  return std::make_shared<CachingClient>(std::move(inner), std::move(cache), std::move(request), std::move(cached),
                                         frontEndStores);
}

void URLCacheLoad::store(URLCache& cache, const URLRequestRef& request, const CachedURLResponseRef& answer) {
  if (!request || !answer || !answer->response()) return;
  // An answer already stamped, as CachingClient's are, is stored as it is. A missing or non-number
  // stamp is replaced with the current time on a copy.
  if (answer->userInfo().objectForKey(kReceivedAtKey).number()) {
    cache.storeCachedResponse(answer, request);
    return;
  }
  // An answer the delegate made anew: it arrived now.
  Dictionary info = answer->userInfo().mutableCopy();
  info.setObject(Value(cacheWallNow()), kReceivedAtKey);
  cache.storeCachedResponse(
      std::make_shared<CachedURLResponse>(answer->response(), answer->data(), info, answer->storagePolicy()), request);
}

void URLCacheLoad::setProposal(URLTransfer& transfer, CachedURLResponseRef answer) {
  // The transfer's fields are written under its own mutex, the lock that guards them.
  std::lock_guard lock(transfer.mutex_);
  transfer.proposal_ = std::move(answer);
}

void URLCacheLoad::setTransferResponse(URLTransfer& transfer, URLResponseRef response) {
  std::lock_guard lock(transfer.mutex_);
  transfer.response_ = std::move(response);
}

}  // namespace ns
