#include "platform/net/URLSessionConfiguration.h"

#include "platform/core/Format.h"

namespace ns {

URLSessionConfigurationRef URLSessionConfiguration::defaultSessionConfiguration() {
  auto c = std::make_shared<URLSessionConfiguration>();
  c->cookies_ = HTTPCookieStorage::sharedHTTPCookieStorage();
  return c;
}

URLSessionConfigurationRef URLSessionConfiguration::ephemeralSessionConfiguration() {
  auto c = std::make_shared<URLSessionConfiguration>();
  c->ephemeral_ = true;
  c->cookies_ = std::make_shared<ns::HTTPCookieStorage>();
  return c;
}

URLSessionConfigurationRef URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(std::string identifier) {
  auto c = defaultSessionConfiguration();
  c->identifier_ = std::move(identifier);
  return c;
}

URLSessionConfigurationRef URLSessionConfiguration::copy() const {
  auto c = std::make_shared<URLSessionConfiguration>(*this);
  c->additionalHeaders_ = additionalHeaders_.copy();
  return c;
}

std::string URLSessionConfiguration::description() const {
  return format("<%@: %p> { identifier: %@, ephemeral: %d, timeouts: %g / %g, per host: %ld }", className(),
                static_cast<const void*>(this), identifier_ ? Value(*identifier_) : Value(), ephemeral_ ? 1 : 0,
                requestTimeout_, resourceTimeout_, maxPerHost_);
}

}  // namespace ns
