// The gateway RPC client's own cookie jar, apart from the platform's shared one: the transport
// stores the cookies gateway answers set and puts the matching ones, as "Cookie" header text, on
// every gateway request. Cookies are kept in storing order and matched to a URL by domain only. Among same-named domain cookies that match a host only
// the most specific domain reaches the header. Kept in memory; empty at each launch. It keeps the
// platform jar's bounds (HTTPCookieLimits.h): cookie size, cookies per site and in all (the least
// recently stored or sent goes), and the header's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPCookie.h"
#include "platform/net/URLResponse.h"

class APHTTPCookieStorage : public objc::Object {
 public:
  static constexpr std::size_t NSNotFound = static_cast<std::size_t>(std::numeric_limits<long>::max());

  static std::shared_ptr<APHTTPCookieStorage> sharedHTTPCookieStorage();
  APHTTPCookieStorage();

  // Replaces an equal stored cookie in place, or appends. A cookie over kCookieMaxBytes (name and
  // value) or with a path or domain over kCookieMaxAttributeBytes is refused; past
  // kCookiesPerSite for its site or kCookiesPerJar in all, the least recently used one goes.
  void setCookie(const ns::HTTPCookieRef& cookie);
  // Stores the cookies an answer sets, read as the platform jar reads them (for the answering
  // site only, at most kSetCookieLinesPerAnswer); one already expired deletes its stored equal.
  void setCookiesFromResponse(const ns::HTTPURLResponse& response);
  // setCookie for each, in order; the URLs are not consulted.
  void setCookies(const std::vector<ns::HTTPCookieRef>& cookies, const ns::URLRef& url,
                  const ns::URLRef& mainDocumentURL);
  // The position of the first stored cookie equal to it, or NSNotFound.
  std::size_t indexOfCookie(const ns::HTTPCookieRef& cookie) const;
  // Removes every stored cookie equal to it.
  void deleteCookie(const ns::HTTPCookieRef& cookie);
  void deleteAllCookies();
  // Always nullopt: the jar answers by header text only.
  std::optional<std::vector<ns::HTTPCookieRef>> cookiesForURL(const ns::URLRef& url) const;
  // "name=value;" for every chosen cookie, in order ("" when none matches); nullopt for no URL.
  // At most kCookieLineMaxBytes: a cookie that would pass it is left off.
  std::optional<std::string> httpCookieHeaderStrForUrl(const ns::URLRef& url) const;
  // Adds a matching cookie to the chosen list unless a more specific same-named domain cookie is
  // there; removes the less specific ones it outranks.
  static void tryToAddCookie(const ns::HTTPCookieRef& cookie, std::vector<ns::HTTPCookieRef>& chosen);

  // The stored cookies in order (a copy).
  std::vector<ns::HTTPCookieRef> cookies() const;

  void lock() const { locker_.lock(); }
  void unlock() const { locker_.unlock(); }

  std::string className() const override { return "APHTTPCookieStorage"; }

 private:
  // Takes out the least recently used cookie of `site`, or of the whole jar when none is given.
  void evictLeastRecent(const std::string* site);

  mutable std::recursive_mutex locker_;
  std::vector<ns::HTTPCookieRef> cookies_;
  // Beside each stored cookie: its site, and when it was last stored or sent.
  std::vector<std::string> sites_;
  mutable std::vector<std::uint64_t> used_;
  mutable std::uint64_t clock_ = 0;
};
