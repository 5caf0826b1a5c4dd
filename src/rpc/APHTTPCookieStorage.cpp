/*
 * Keeps the gateway's cookie jar as three index-aligned vectors: cookies_, sites_ (each cookie's
 * site) and used_ (a tick of the counter clock_). setCookie fills them and evicts by the per-site
 * and per-jar bounds. httpCookieHeaderStrForUrl filters cookies by host, lets tryToAddCookie drop
 * less specific same-named domain cookies, joins the rest into header text and refreshes their
 * ticks. Methods take the recursive mutex locker_, so they can call each other while already
 * holding it.
 */
#include "rpc/APHTTPCookieStorage.h"

#include <algorithm>
#include <unordered_set>

#include "platform/core/Clock.h"
#include "platform/net/HTTPCookieLimits.h"
#include "platform/net/PublicSuffix.h"

namespace {

bool startsWithDot(const std::string& domain) { return !domain.empty() && domain.front() == '.'; }

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The fragment a cookie contributes to the "Cookie" header.
std::string requestHeaderField(const ns::HTTPCookie& cookie) { return cookie.name() + "=" + cookie.value(); }

}  // namespace

std::shared_ptr<APHTTPCookieStorage> APHTTPCookieStorage::sharedHTTPCookieStorage() {
  // The jar sits behind a leaked pointer, so it is never destroyed and stays usable during exit;
  // the local static is initialized once even under concurrent first calls.
  static auto* shared = new std::shared_ptr<APHTTPCookieStorage>(std::make_shared<APHTTPCookieStorage>());
  return *shared;
}

APHTTPCookieStorage::APHTTPCookieStorage() { cookies_.reserve(10); }

void APHTTPCookieStorage::setCookie(const ns::HTTPCookieRef& cookie) {
  if (!cookie) return;
  // The domain may be one byte longer than the path; a refused cookie leaves any stored equal one
  // in place.
  if (cookie->name().size() + cookie->value().size() > ns::kCookieMaxBytes ||
      cookie->path().size() > ns::kCookieMaxAttributeBytes || cookie->domain().size() > ns::kCookieMaxAttributeBytes + 1)
    return;
  std::string site = ns::cookieSiteOf(cookie->domain());
  // The lock is recursive: indexOfCookie locks again, and setCookies and setCookiesFromResponse
  // call here while holding it.
  std::lock_guard lock(locker_);
  std::size_t index = indexOfCookie(cookie);
  if (index != NSNotFound) {
    cookies_[index] = cookie;
    sites_[index] = site;
    // Every change touches all three vectors at the same index; used_ gets a fresh clock_ tick,
    // not wall time.
    used_[index] = ++clock_;
    return;
  }
  // Site bound first, then jar bound: a new cookie for a full site replaces that site's oldest, so
  // the jar-wide eviction runs only when the site had room.
  if (std::count(sites_.begin(), sites_.end(), site) >= static_cast<std::ptrdiff_t>(ns::kCookiesPerSite))
    evictLeastRecent(&site);
  if (cookies_.size() >= ns::kCookiesPerJar) evictLeastRecent(nullptr);
  cookies_.push_back(cookie);
  sites_.push_back(std::move(site));
  used_.push_back(++clock_);
}

void APHTTPCookieStorage::evictLeastRecent(const std::string* site) {
  std::size_t victim = NSNotFound;
  for (std::size_t i = 0; i < cookies_.size(); ++i) {
    if (site && sites_[i] != *site) continue;
    // Strict < keeps the first of equal ticks: ticks 5, 3, 3 pick index 1.
    if (victim == NSNotFound || used_[i] < used_[victim]) victim = i;
  }
  if (victim == NSNotFound) return;
  cookies_.erase(cookies_.begin() + static_cast<std::ptrdiff_t>(victim));
  sites_.erase(sites_.begin() + static_cast<std::ptrdiff_t>(victim));
  used_.erase(used_.begin() + static_cast<std::ptrdiff_t>(victim));
}

void APHTTPCookieStorage::setCookies(const std::vector<ns::HTTPCookieRef>& cookies, const ns::URLRef&,
                                     const ns::URLRef&) {
  std::lock_guard lock(locker_);
  for (const auto& c : cookies) setCookie(c);
}

void APHTTPCookieStorage::setCookiesFromResponse(const ns::HTTPURLResponse& response) {
  auto cookies = ns::HTTPCookie::cookiesWithResponseHeaderFields(response.headerFields(), response.URL());
  if (cookies.empty()) return;
  const double now = core::Clock::current().wallTime();
  // Parsing happens before the lock; the whole batch is then applied under one lock, so other
  // threads cannot interleave with it.
  std::lock_guard lock(locker_);
  for (const auto& cookie : cookies) {
    if (cookie->isExpired(now)) deleteCookie(cookie);
    else setCookie(cookie);
  }
}

std::size_t APHTTPCookieStorage::indexOfCookie(const ns::HTTPCookieRef& cookie) const {
  if (!cookie) return NSNotFound;
  std::lock_guard lock(locker_);
  for (std::size_t i = 0; i < cookies_.size(); ++i)
    if (cookies_[i]->isEqual(*cookie)) return i;
  return NSNotFound;
}

void APHTTPCookieStorage::deleteCookie(const ns::HTTPCookieRef& cookie) {
  if (!cookie) return;
  std::lock_guard lock(locker_);
  // Walking backwards keeps the indices still to visit valid after each erase.
  for (std::size_t i = cookies_.size(); i-- > 0;) {
    if (!cookies_[i]->isEqual(*cookie)) continue;
    cookies_.erase(cookies_.begin() + static_cast<std::ptrdiff_t>(i));
    sites_.erase(sites_.begin() + static_cast<std::ptrdiff_t>(i));
    used_.erase(used_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void APHTTPCookieStorage::deleteAllCookies() {
  std::lock_guard lock(locker_);
  cookies_.clear();
  sites_.clear();
  used_.clear();
}

std::optional<std::vector<ns::HTTPCookieRef>> APHTTPCookieStorage::cookiesForURL(const ns::URLRef&) const {
  return std::nullopt;
}

std::vector<ns::HTTPCookieRef> APHTTPCookieStorage::cookies() const {
  std::lock_guard lock(locker_);
  return cookies_;
}

void APHTTPCookieStorage::tryToAddCookie(const ns::HTTPCookieRef& cookie, std::vector<ns::HTTPCookieRef>& chosen) {
  const std::string& domain = cookie->domain();
  if (!startsWithDot(domain)) {
    // Host cookies never displace and are never displaced.
    chosen.push_back(cookie);
    return;
  }
  bool outranked = false;
  std::vector<std::size_t> displaced;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ns::HTTPCookie& listed = *chosen[i];
    if (listed.name() != cookie->name() || !startsWithDot(listed.domain())) continue;
    // Same name and both dotted: with ".y" listed, a new ".a.y" (or another ".y") displaces it;
    // with ".a.y" listed, a new ".y" is outranked and not added.
    if (domain == listed.domain() || endsWith(domain, listed.domain())) displaced.push_back(i);
    else if (endsWith(listed.domain(), domain)) outranked = true;
  }
  // Erasing from the back keeps the recorded indices valid.
  for (auto it = displaced.rbegin(); it != displaced.rend(); ++it) chosen.erase(chosen.begin() + *it);
  if (!outranked) chosen.push_back(cookie);
}

std::optional<std::string> APHTTPCookieStorage::httpCookieHeaderStrForUrl(const ns::URLRef& url) const {
  if (!url) return std::nullopt;
  std::lock_guard lock(locker_);
  std::string host = url->host().value_or("");
  std::vector<ns::HTTPCookieRef> chosen;
  for (const auto& cookie : cookies_) {
    const std::string& domain = cookie->domain();
    // An empty domain matches every host; a dotted domain matches by suffix, so ".y" matches host
    // "a.y" but not "y"; any other domain must equal the host.
    bool matches = domain.empty() || (startsWithDot(domain) ? endsWith(host, domain) : domain == host);
    if (matches) tryToAddCookie(cookie, chosen);
  }
  std::string header;
  std::unordered_set<const ns::HTTPCookie*> sent;
  for (const auto& cookie : chosen) {
    std::string fragment = requestHeaderField(*cookie) + ";";
    // A fragment that would pass the limit is skipped, but a shorter later one can still fit.
    if (header.size() + fragment.size() > ns::kCookieLineMaxBytes) continue;
    header += fragment;
    sent.insert(cookie.get());
  }
  if (!sent.empty()) {
    // Sent cookies share one new tick; matching by pointer maps chosen entries back to their
    // slots, and the mutable fields let this const method update them.
    std::uint64_t now = ++clock_;
    for (std::size_t i = 0; i < cookies_.size(); ++i)
      if (sent.count(cookies_[i].get())) used_[i] = now;
  }
  return header;
}
