/*
 * Keeps every cookie in one list ordered by use, most recent first, plus a per-site index of list
 * positions in storing order. A cookie's site is the key cookieSiteOf gives for its domain, or for
 * a request's host. Each public method takes mutex_ and then works on one site's index. store,
 * touch, erase and evictLeastRecentOf expect the lock held and keep the list and the index in
 * step.
 */
#include "platform/net/HTTPCookieStorage.h"

#include <algorithm>

#include "platform/core/Clock.h"
#include "platform/net/PublicSuffix.h"

namespace ns {

namespace {
double wallNow() { return core::Clock::current().wallTime(); }

bool withinBounds(const HTTPCookie& cookie) {
  // The domain may run one byte past the attribute bound, to allow for the leading dot a domain
  // cookie carries.
  return cookie.name().size() + cookie.value().size() <= kCookieMaxBytes &&
         cookie.path().size() <= kCookieMaxAttributeBytes && cookie.domain().size() <= kCookieMaxAttributeBytes + 1;
}
}  // namespace

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::sharedHTTPCookieStorage() {
  // Never destroyed: the URL-loading thread may still read cookies while the process exits.
  static auto* storage = new std::shared_ptr<HTTPCookieStorage>(std::make_shared<HTTPCookieStorage>());
  return *storage;
}

std::vector<HTTPCookieRef> HTTPCookieStorage::cookies() const {
  std::vector<const Entry*> live;
  double now = wallNow();
  std::lock_guard lock(mutex_);
  for (const auto& e : byUse_)
    if (!e.cookie->isExpired(now)) live.push_back(&e);
  // byUse_ is in use order, so the stored counter restores storing order.
  std::sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) { return a->stored < b->stored; });
  std::vector<HTTPCookieRef> out;
  out.reserve(live.size());
  for (const Entry* e : live) out.push_back(e->cookie);
  return out;
}

void HTTPCookieStorage::setCookie(const HTTPCookieRef& cookie) {
  if (!cookie || !withinBounds(*cookie)) return;
  std::string site = cookieSiteOf(cookie->domain());
  std::lock_guard lock(mutex_);
  store(cookie, site);
}

void HTTPCookieStorage::store(const HTTPCookieRef& cookie, const std::string& site) {
  double now = wallNow();
  auto& entries = bySite_[site];
  auto same = std::find_if(entries.begin(), entries.end(), [&](Position p) { return p->cookie->isEqual(*cookie); });
  // An expired cookie is never stored. It removes its equal if there is one, or else drops the
  // empty site entry that operator[] just created.
  if (cookie->isExpired(now)) {
    if (same != entries.end()) erase(*same);
    else if (entries.empty()) bySite_.erase(site);
    return;
  }
  if (same != entries.end()) {
    (*same)->cookie = cookie;
    touch(*same);
    return;
  }
  // Expired cookies make room first, then the site's least recently used.
  std::vector<Position> expired;
  for (Position p : entries)
    if (p->cookie->isExpired(now)) expired.push_back(p);
  for (Position p : expired) erase(p);
  // erase removes a site's index entry when it empties, which leaves entries dangling, so the
  // index is looked up again.
  auto& room = bySite_[site];
  if (room.size() >= kCookiesPerSite) evictLeastRecentOf(room);
  // A new entry goes to the front of byUse_ as the most recently used, and to the end of its
  // site's index, keeping storing order.
  byUse_.push_front(Entry{cookie, site, nextStored_++, ++clock_});
  room.push_back(byUse_.begin());
  // The back of byUse_ is the jar's least recently used entry and may belong to any site. erase
  // also takes it out of that site's index.
  if (byUse_.size() > kCookiesPerJar) erase(std::prev(byUse_.end()));
}

void HTTPCookieStorage::touch(Position at) {
  at->used = ++clock_;
  // splice moves the node without invalidating iterators, so the positions held in bySite_ stay
  // valid.
  byUse_.splice(byUse_.begin(), byUse_, at);
}

void HTTPCookieStorage::erase(Position at) {
  auto site = bySite_.find(at->site);
  if (site != bySite_.end()) {
    std::erase(site->second, at);
    if (site->second.empty()) bySite_.erase(site);
  }
  byUse_.erase(at);
}

// Unlike erase, this keeps the site's index entry even if it empties, since store adds to it next.
void HTTPCookieStorage::evictLeastRecentOf(std::vector<Position>& site) {
  auto oldest = std::min_element(site.begin(), site.end(), [](Position a, Position b) { return a->used < b->used; });
  if (oldest == site.end()) return;
  Position victim = *oldest;
  site.erase(oldest);
  byUse_.erase(victim);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookieRef& cookie) {
  if (!cookie) return;
  std::string site = cookieSiteOf(cookie->domain());
  std::lock_guard lock(mutex_);
  auto found = bySite_.find(site);
  if (found == bySite_.end()) return;
  std::vector<Position> equal;
  for (Position p : found->second)
    if (p->cookie->isEqual(*cookie)) equal.push_back(p);
  for (Position p : equal) erase(p);
}

void HTTPCookieStorage::removeAllCookies() {
  std::lock_guard lock(mutex_);
  bySite_.clear();
  byUse_.clear();
}

std::vector<HTTPCookieRef> HTTPCookieStorage::cookiesForURL(const URLRef& url) {
  std::vector<HTTPCookieRef> out;
  if (!url || !url->host()) return out;
  std::string site = cookieSiteOf(*url->host());
  double now = wallNow();
  std::lock_guard lock(mutex_);
  auto found = bySite_.find(site);
  if (found == bySite_.end()) return out;
  std::vector<Position> sent;
  for (Position p : found->second)
    if (p->cookie->matches(*url, now)) sent.push_back(p);
  // Longest path first; of equal paths the one stored first (the site's list is in storing order).
  std::stable_sort(sent.begin(), sent.end(),
                   [](Position a, Position b) { return a->cookie->path().size() > b->cookie->path().size(); });
  out.reserve(sent.size());
  for (Position p : sent) {
    out.push_back(p->cookie);
    // Moving each sent cookie to the front of byUse_ lets cookies in use outlast idle ones when
    // the jar fills.
    touch(p);
  }
  return out;
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookieRef>& cookies, const URLRef& url,
                                   const URLRef& mainDocumentURL) {
  HTTPCookieAcceptPolicy policy = cookieAcceptPolicy();
  if (policy == NSHTTPCookieAcceptPolicyNever) return;
  if (policy == NSHTTPCookieAcceptPolicyOnlyFromMainDocumentDomain && mainDocumentURL && url) {
    // This check runs only when both URLs are given. Cookies are then stored only if both hosts
    // map to the same site.
    if (cookieSiteOf(mainDocumentURL->host().value_or("")) != cookieSiteOf(url->host().value_or(""))) return;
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
