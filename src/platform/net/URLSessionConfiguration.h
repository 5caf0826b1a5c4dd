// How a URL session loads: headers added to every request, time-outs, connections per host, the
// cookie jar, and whether anything is kept (an ephemeral session keeps its cookies to itself).
// A session takes a copy when it is made; changing the configuration afterwards changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLRequest.h"
#include "platform/runtime/Class.h"

namespace ns {

class URLSessionConfiguration;
using URLSessionConfigurationRef = std::shared_ptr<URLSessionConfiguration>;

class URLSessionConfiguration : public objc::Object, public SecureCoding {
 public:
  OBJC_CLASS(URLSessionConfiguration)
  // The shared cookie jar, 60 s request and resource time-outs (URLRequest::kDefaultAnswerDeadline:
  // a session whose loads may take longer sets its own), 4 connections per host.
  static URLSessionConfigurationRef defaultSessionConfiguration();
  // As the default, with a cookie jar of its own that lives as long as the configuration's copies.
  static URLSessionConfigurationRef ephemeralSessionConfiguration();
  // A default configuration carrying an identifier (the emulated device runs background sessions
  // in the app's process, like any other).
  static URLSessionConfigurationRef backgroundSessionConfigurationWithIdentifier(std::string identifier);

  URLSessionConfigurationRef copy() const;

  const std::optional<std::string>& identifier() const { return identifier_; }
  bool isEphemeral() const { return ephemeral_; }

  // Fields added to each request that does not carry them already.
  const Dictionary& HTTPAdditionalHeaders() const { return additionalHeaders_; }
  void setHTTPAdditionalHeaders(Dictionary headers) { additionalHeaders_ = headers.copy(); }
  // The idle time-out of a request whose own time-out was left at the default.
  double timeoutIntervalForRequest() const { return requestTimeout_; }
  void setTimeoutIntervalForRequest(double seconds) { requestTimeout_ = seconds; }
  // How long a whole load may take, counted from the task's resume (0: no limit).
  double timeoutIntervalForResource() const { return resourceTimeout_; }
  void setTimeoutIntervalForResource(double seconds) { resourceTimeout_ = seconds; }
  // Loads to one host that run at once; later ones wait for a free place.
  long HTTPMaximumConnectionsPerHost() const { return maxPerHost_; }
  void setHTTPMaximumConnectionsPerHost(long count) { maxPerHost_ = count; }
  bool HTTPShouldSetCookies() const { return setCookies_; }
  void setHTTPShouldSetCookies(bool value) { setCookies_ = value; }
  bool HTTPShouldUsePipelining() const { return pipelining_; }
  void setHTTPShouldUsePipelining(bool value) { pipelining_ = value; }
  bool allowsCellularAccess() const { return cellular_; }
  void setAllowsCellularAccess(bool value) { cellular_ = value; }
  URLRequestCachePolicy requestCachePolicy() const { return cachePolicy_; }
  void setRequestCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
  URLRequestNetworkServiceType networkServiceType() const { return serviceType_; }
  void setNetworkServiceType(URLRequestNetworkServiceType type) { serviceType_ = type; }
  // The jar requests read and fill (null: none is used).
  const std::shared_ptr<ns::HTTPCookieStorage>& HTTPCookieStorage() const { return cookies_; }
  void setHTTPCookieStorage(std::shared_ptr<ns::HTTPCookieStorage> storage) { cookies_ = std::move(storage); }
  // The cache of the session's GET loads: the shared one unless one was set (an ephemeral
  // configuration has its own in memory); a null one loads without a cache.
  std::shared_ptr<ns::URLCache> URLCache() const;
  void setURLCache(std::shared_ptr<ns::URLCache> cache) {
    cache_ = std::move(cache);
    cacheSet_ = true;
  }

  std::string description() const override;

  // Archived with its settings; an ephemeral configuration gets a new private cookie jar back,
  // any other the shared one.
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;

 private:
  std::optional<std::string> identifier_;
  bool ephemeral_ = false;
  Dictionary additionalHeaders_;
  double requestTimeout_ = 60;
  double resourceTimeout_ = URLRequest::kDefaultAnswerDeadline;
  long maxPerHost_ = 4;
  bool setCookies_ = true;
  bool pipelining_ = false;
  bool cellular_ = true;
  URLRequestCachePolicy cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
  URLRequestNetworkServiceType serviceType_ = NSURLNetworkServiceTypeDefault;
  std::shared_ptr<ns::HTTPCookieStorage> cookies_;
  std::shared_ptr<ns::URLCache> cache_;
  bool cacheSet_ = false;
};

}  // namespace ns
