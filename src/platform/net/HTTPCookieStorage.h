// The process's cookie jar: URL loads with HTTPShouldHandleCookies store the cookies answers set
// and send back the ones that match. Kept in memory for the life of the process, within the
// bounds of HTTPCookieLimits.h: each request's or answer's work looks at one site's cookies only.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/HTTPCookie.h"
#include "platform/net/HTTPCookieLimits.h"

namespace ns {

enum HTTPCookieAcceptPolicy : unsigned long {
  NSHTTPCookieAcceptPolicyAlways = 0,
  NSHTTPCookieAcceptPolicyNever = 1,
  NSHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain = 2,
};

class HTTPCookieStorage : public objc::Object {
 public:
  static std::shared_ptr<HTTPCookieStorage> sharedHTTPCookieStorage();

  // In storing order, expired ones left out.
  std::vector<HTTPCookieRef> cookies() const;
  // Replaces a cookie with the same name, domain and path (it keeps its place in the storing
  // order); an expired cookie deletes it. A cookie over kCookieMaxBytes (name and value) or with
  // a path or domain over kCookieMaxAttributeBytes is refused. Past kCookiesPerSite for its site,
  // or kCookiesPerJar in all, the least recently used cookie (of the site, or of the jar) goes.
  void setCookie(const HTTPCookieRef& cookie);
  void deleteCookie(const HTTPCookieRef& cookie);
  void removeAllCookies();
  // The cookies to send with a request for `url`, longest path first, then in storing order.
  // Sending counts as use.
  std::vector<HTTPCookieRef> cookiesForURL(const URLRef& url);
  // Stores cookies answered for `url` (mainDocumentURL only matters for the main-document policy).
  void setCookies(const std::vector<HTTPCookieRef>& cookies, const URLRef& url, const URLRef& mainDocumentURL);

  HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
  void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

  std::string className() const override { return "NSHTTPCookieStorage"; }

 private:
  struct Entry {
    HTTPCookieRef cookie;
    std::string site;
    std::uint64_t stored = 0;  // storing order
    std::uint64_t used = 0;    // last set or sent
  };
  using Position = std::list<Entry>::iterator;

  void store(const HTTPCookieRef& cookie, const std::string& site);
  void touch(Position at);
  // Takes the entry out of its site and of the jar.
  void erase(Position at);
  void evictLeastRecentOf(std::vector<Position>& site);

  mutable std::mutex mutex_;
  // Most recently used first.
  std::list<Entry> byUse_;
  // Each site's cookies in storing order; at most kCookiesPerSite.
  std::unordered_map<std::string, std::vector<Position>> bySite_;
  std::uint64_t nextStored_ = 0;
  std::uint64_t clock_ = 0;
  HTTPCookieAcceptPolicy policy_ = NSHTTPCookieAcceptPolicyAlways;
};

}  // namespace ns
