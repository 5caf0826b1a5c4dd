/*
 * Builds session configurations in three flavours, each starting from the field defaults in the
 * class: the default one takes the shared cookie storage, the ephemeral one takes a private cookie
 * storage and a cache of its own, and the background one is a default configuration with an
 * identifier. URLCache() falls back to the shared cache only while no cache has been set. copy()
 * duplicates the object and takes the header dictionary through Dictionary::copy(). Archiving
 * writes the settings but not the cookie storage or the cache; initWithCoder rebuilds both from
 * the ephemeral flag.
 */
#include "platform/net/URLSessionConfiguration.h"

#include "platform/core/Format.h"

namespace ns {

URLSessionConfigurationRef URLSessionConfiguration::defaultSessionConfiguration() {
  auto c = std::make_shared<URLSessionConfiguration>();
  c->cookies_ = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
  return c;
}

URLSessionConfigurationRef URLSessionConfiguration::ephemeralSessionConfiguration() {
  auto c = std::make_shared<URLSessionConfiguration>();
  c->ephemeral_ = true;
  // A new storage is made on each call, so two ephemeral configurations made separately never
  // share cookies.
  c->cookies_ = std::make_shared<ns::HTTPCookieStorage>();
  // Going through setURLCache also sets cacheSet_, so URLCache() returns this cache instead of the
  // shared one.
  c->setURLCache(std::make_shared<ns::URLCache>(512000, 0, ""));
  return c;
}

std::shared_ptr<ns::URLCache> URLSessionConfiguration::URLCache() const {
  // cacheSet_ tells "never set" apart from "set to null": after setURLCache(nullptr), cache_ is
  // null and cacheSet_ is true, so null is returned and loads go without a cache.
  return cacheSet_ ? cache_ : ns::URLCache::sharedURLCache();
}

URLSessionConfigurationRef URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(std::string identifier) {
  // Starting from the default gives background configurations the shared cookie storage; only
  // identifier_ differs.
  auto c = defaultSessionConfiguration();
  c->identifier_ = std::move(identifier);
  return c;
}

URLSessionConfigurationRef URLSessionConfiguration::copy() const {
  auto c = std::make_shared<URLSessionConfiguration>(*this);
  // The headers are taken through Dictionary::copy(), as in setHTTPAdditionalHeaders, rather than
  // left as the member-wise copy; the cookie storage and cache pointers are copied as they are.
  c->additionalHeaders_ = additionalHeaders_.copy();
  return c;
}

std::string URLSessionConfiguration::description() const {
  return format("<%@: %p> { identifier: %@, ephemeral: %d, timeouts: %g / %g, per host: %ld }", className(),
                static_cast<const void*>(this), identifier_ ? Value(*identifier_) : Value(), ephemeral_ ? 1 : 0,
                requestTimeout_, resourceTimeout_, maxPerHost_);
}

void URLSessionConfiguration::encodeWithCoder(KeyedArchiver& coder) const {
  // The identifier is written only when present, so decoding leaves identifier_ empty when the key
  // is absent.
  if (identifier_) coder.encodeObject(*identifier_, "identifier");
  coder.encodeBool(ephemeral_, "ephemeral");
  coder.encodeObject(additionalHeaders_, "HTTPAdditionalHeaders");
  coder.encodeDouble(requestTimeout_, "timeoutIntervalForRequest");
  coder.encodeDouble(resourceTimeout_, "timeoutIntervalForResource");
  coder.encodeInteger(maxPerHost_, "HTTPMaximumConnectionsPerHost");
  coder.encodeBool(setCookies_, "HTTPShouldSetCookies");
  coder.encodeBool(pipelining_, "HTTPShouldUsePipelining");
  coder.encodeBool(cellular_, "allowsCellularAccess");
  coder.encodeInteger(static_cast<long>(cachePolicy_), "requestCachePolicy");
  coder.encodeInteger(static_cast<long>(serviceType_), "networkServiceType");
}

bool URLSessionConfiguration::initWithCoder(KeyedUnarchiver& coder) {
  Value identifier = coder.decodeObjectOfClass("NSString", "identifier");
  if (identifier.string()) identifier_ = *identifier.string();
  ephemeral_ = coder.decodeBoolForKey("ephemeral");
  // The headers are replaced only when the decoded value is a dictionary; otherwise the existing
  // dictionary stays.
  if (auto headers = coder.decodeObjectOfClasses({"NSDictionary", "NSString"}, "HTTPAdditionalHeaders").dictionary())
    additionalHeaders_ = headers->copy();
  // The time-outs and the per-host limit are read only when their key exists, so an archive
  // without them keeps the defaults (60, the default deadline, 4), unlike the booleans below,
  // which are always read.
  if (coder.containsValueForKey("timeoutIntervalForRequest"))
    requestTimeout_ = coder.decodeDoubleForKey("timeoutIntervalForRequest");
  if (coder.containsValueForKey("timeoutIntervalForResource"))
    resourceTimeout_ = coder.decodeDoubleForKey("timeoutIntervalForResource");
  if (coder.containsValueForKey("HTTPMaximumConnectionsPerHost"))
    maxPerHost_ = coder.decodeIntegerForKey("HTTPMaximumConnectionsPerHost");
  setCookies_ = coder.decodeBoolForKey("HTTPShouldSetCookies");
  pipelining_ = coder.decodeBoolForKey("HTTPShouldUsePipelining");
  cellular_ = coder.decodeBoolForKey("allowsCellularAccess");
  cachePolicy_ = static_cast<URLRequestCachePolicy>(coder.decodeIntegerForKey("requestCachePolicy"));
  serviceType_ = static_cast<URLRequestNetworkServiceType>(coder.decodeIntegerForKey("networkServiceType"));
  cookies_ = ephemeral_ ? std::make_shared<ns::HTTPCookieStorage>() : ns::HTTPCookieStorage::sharedHTTPCookieStorage();
  // A non-ephemeral configuration comes back with cacheSet_ false and so uses the shared cache,
  // even if a different cache had been set before archiving.
  cache_ = ephemeral_ ? std::make_shared<ns::URLCache>(512000, 0, "") : nullptr;
  cacheSet_ = ephemeral_;
  // Fields decoded before an error keep their new values; the result only reports the coder's
  // error state.
  return !coder.error();
}

OBJC_REGISTER_NAMED(URLSessionConfiguration, "NSURLSessionConfiguration", "NSObject") {}

}  // namespace ns
