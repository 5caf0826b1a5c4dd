// The process's cookie jar: URL loads with HTTPShouldHandleCookies store the cookies answers set
// and send back the ones that match. Kept in memory for the life of the process.
#pragma once

#include <mutex>
#include <vector>

#include "platform/net/HTTPCookie.h"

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
  // Replaces a cookie with the same name, domain and path; an expired cookie deletes it.
  void setCookie(const HTTPCookieRef& cookie);
  void deleteCookie(const HTTPCookieRef& cookie);
  void removeAllCookies();
  // The cookies to send with a request for `url`, longest path first.
  std::vector<HTTPCookieRef> cookiesForURL(const URLRef& url) const;
  // Stores cookies answered for `url` (mainDocumentURL only matters for the main-document policy).
  void setCookies(const std::vector<HTTPCookieRef>& cookies, const URLRef& url, const URLRef& mainDocumentURL);

  HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
  void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

  std::string className() const override { return "NSHTTPCookieStorage"; }

 private:
  mutable std::mutex mutex_;
  std::vector<HTTPCookieRef> cookies_;
  HTTPCookieAcceptPolicy policy_ = NSHTTPCookieAcceptPolicyAlways;
};

}  // namespace ns
