// An HTTP cookie (name, value, the domain and path it belongs to, expiry and flags), read from
// a response's Set-Cookie fields or made from a property dictionary, and written back as a
// request's Cookie field.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"

namespace ns {

inline constexpr const char* NSHTTPCookieName = "Name";
inline constexpr const char* NSHTTPCookieValue = "Value";
inline constexpr const char* NSHTTPCookieOriginURL = "OriginURL";
inline constexpr const char* NSHTTPCookieVersion = "Version";
inline constexpr const char* NSHTTPCookieDomain = "Domain";
inline constexpr const char* NSHTTPCookiePath = "Path";
inline constexpr const char* NSHTTPCookieSecure = "Secure";
inline constexpr const char* NSHTTPCookieExpires = "Expires";
inline constexpr const char* NSHTTPCookieComment = "Comment";
inline constexpr const char* NSHTTPCookieDiscard = "Discard";
inline constexpr const char* NSHTTPCookieMaximumAge = "Max-Age";

class HTTPCookie;
using HTTPCookieRef = std::shared_ptr<HTTPCookie>;

class HTTPCookie : public objc::Object {
 public:
  // Needs Name, Value and Path, and Domain or OriginURL; nullptr otherwise. Expires is a date
  // value; Max-Age (seconds, text or number) wins over it; Secure and Discard are "TRUE"/true.
  static HTTPCookieRef cookieWithProperties(const Dictionary& properties);
  // The first kSetCookieLinesPerAnswer cookies of the Set-Cookie fields answered for `url`: each
  // line its own cookie, and a value that joins several lines with ", " (as a response's header
  // fields do) split into them again. Dropped: a name and value over kCookieMaxBytes, and a Domain that
  // does not cover the URL's host, is a public suffix or an IP address (one naming the host itself
  // leaves the cookie with that host alone). A Path or Domain over kCookieMaxAttributeBytes is ignored.
  static std::vector<HTTPCookieRef> cookiesWithResponseHeaderFields(const HTTPHeaderFields& fields, const URLRef& url);
  // {"Cookie": "a=1; b=2"}, or an empty dictionary for no cookies. The text keeps within
  // kCookieLineMaxBytes: a cookie that would pass it is left off, the ones before it go.
  static Dictionary requestHeaderFieldsWithCookies(const std::vector<HTTPCookieRef>& cookies);

  const std::string& name() const { return name_; }
  const std::string& value() const { return value_; }
  // A leading "." marks a cookie for the domain and its sub-domains; otherwise exactly that host.
  const std::string& domain() const { return domain_; }
  const std::string& path() const { return path_; }
  // Seconds since 1970; none for a session cookie.
  std::optional<double> expiresDate() const { return expires_; }
  bool isSessionOnly() const { return !expires_ || discard_; }
  bool isSecure() const { return secure_; }
  bool isHTTPOnly() const { return httpOnly_; }
  Dictionary properties() const;

  // Whether the cookie goes with a request for `url` at wall time `now`.
  bool matches(const URL& url, double now) const;
  bool isExpired(double now) const { return expires_ && *expires_ <= now; }

  std::string className() const override { return "NSHTTPCookie"; }
  std::string description() const override;
  // Same name, domain (ignoring case) and path.
  bool isEqual(const objc::Object& other) const override;
  std::size_t hash() const override;

  HTTPCookie() = default;

 private:
  std::string name_;
  std::string value_;
  std::string domain_;
  std::string path_ = "/";
  std::optional<double> expires_;
  bool secure_ = false;
  bool httpOnly_ = false;
  bool discard_ = false;
};

// Reads an HTTP date ("Wed, 09 Jun 2021 10:18:14 GMT", also with dashes or a two-digit year).
std::optional<double> parseHTTPDate(const std::string& text);

}  // namespace ns
