#include "platform/net/HTTPCookieStorage.h"

#include <algorithm>

#include "platform/core/Clock.h"

namespace ns {

namespace {
double wallNow() { return core::Clock::current().wallTime(); }

std::string registrableTail(const std::string& host) {
  // The last two labels stand for "the same site" in the main-document policy.
  std::size_t last = host.rfind('.');
  if (last == std::string::npos || last == 0) return host;
  std::size_t before = host.rfind('.', last - 1);
  return before == std::string::npos ? host : host.substr(before + 1);
}
}  // namespace

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::sharedHTTPCookieStorage() {
  // Never destroyed: the URL-loading thread may still read cookies while the process exits.
  static auto* storage = new std::shared_ptr<HTTPCookieStorage>(std::make_shared<HTTPCookieStorage>());
  return *storage;
}

std::vector<HTTPCookieRef> HTTPCookieStorage::cookies() const {
  std::lock_guard lock(mutex_);
  std::vector<HTTPCookieRef> out;
  double now = wallNow();
  for (const auto& c : cookies_)
    if (!c->isExpired(now)) out.push_back(c);
  return out;
}

void HTTPCookieStorage::setCookie(const HTTPCookieRef& cookie) {
  if (!cookie) return;
  std::lock_guard lock(mutex_);
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookieRef& c) { return c->isEqual(*cookie); });
  if (cookie->isExpired(wallNow())) {
    if (same != cookies_.end()) cookies_.erase(same);
    return;
  }
  if (same != cookies_.end())
    *same = cookie;
  else
    cookies_.push_back(cookie);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookieRef& cookie) {
  if (!cookie) return;
  std::lock_guard lock(mutex_);
  std::erase_if(cookies_, [&](const HTTPCookieRef& c) { return c->isEqual(*cookie); });
}

void HTTPCookieStorage::removeAllCookies() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

std::vector<HTTPCookieRef> HTTPCookieStorage::cookiesForURL(const URLRef& url) const {
  std::vector<HTTPCookieRef> out;
  if (!url) return out;
  std::lock_guard lock(mutex_);
  double now = wallNow();
  for (const auto& c : cookies_)
    if (c->matches(*url, now)) out.push_back(c);
  std::stable_sort(out.begin(), out.end(),
                   [](const HTTPCookieRef& a, const HTTPCookieRef& b) { return a->path().size() > b->path().size(); });
  return out;
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookieRef>& cookies, const URLRef& url,
                                   const URLRef& mainDocumentURL) {
  HTTPCookieAcceptPolicy policy = cookieAcceptPolicy();
  if (policy == NSHTTPCookieAcceptPolicyNever) return;
  if (policy == NSHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain && mainDocumentURL && url) {
    std::string a = registrableTail(mainDocumentURL->host().value_or(""));
    std::string b = registrableTail(url->host().value_or(""));
    if (a != b) return;
  }
  for (const auto& c : cookies) setCookie(c);
}

HTTPCookieAcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
  std::lock_guard lock(mutex_);
  return policy_;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

}  // namespace ns
