// The RPC client's cookie jar: storing and deleting in place, and the "Cookie" header text by
// domain-only matching, where the most specific same-named domain cookie wins.
#include <gtest/gtest.h>

#include <set>

#include "platform/net/HTTPCookieLimits.h"
#include "rpc/APHTTPCookieStorage.h"

namespace {

// Only name, value, domain and path are set and path defaults to "/", so cookies in these tests
// differ only in what each case gives.
ns::HTTPCookieRef cookie(const std::string& name, const std::string& value, const std::string& domain,
                         const std::string& path = "/") {
  return ns::HTTPCookie::cookieWithProperties(ns::Dictionary{{ns::NSHTTPCookieName, name},
                                                             {ns::NSHTTPCookieValue, value},
                                                             {ns::NSHTTPCookieDomain, domain},
                                                             {ns::NSHTTPCookiePath, path}});
}

// A nil header becomes "<nil>" so that no header can be told apart from an empty one.
std::string headerFor(const APHTTPCookieStorage& jar, const std::string& url) {
  return jar.httpCookieHeaderStrForUrl(ns::URL::URLWithString(url)).value_or("<nil>");
}

}  // namespace

// A domain without a leading dot matches only that exact host, compared case-sensitively; a
// leading dot matches sub-domains but not the bare domain; among same-named dotted cookies the
// most specific matching domain is sent, while host cookies and different names all go, each
// written "name=value;" with no space.
TEST(APHTTPCookieStorage, BuildsTheHeaderByDomainOnly) {
  struct Case {
    const char* what;
    std::vector<ns::HTTPCookieRef> stored;
    const char* url;
    const char* header;
  } cases[] = {
      {"empty jar", {}, "https://example.com/", ""},
      {"host cookie on its host", {cookie("h", "1", "example.com")}, "https://example.com/x", "h=1;"},
      {"host cookie not on a sub-domain", {cookie("h", "1", "example.com")}, "https://shop.example.com/", ""},
      {"host comparison is case-sensitive", {cookie("h", "1", "Example.com")}, "https://example.com/", ""},
      {"domain cookie on a sub-domain", {cookie("d", "1", ".example.com")}, "https://shop.example.com/", "d=1;"},
      {"domain cookie not on the bare domain", {cookie("d", "1", ".example.com")}, "https://example.com/", ""},
      {"path, secure flag and scheme are not consulted", {cookie("p", "1", "example.com", "/deep/only")},
       "http://example.com/", "p=1;"},
      {"more specific domain wins (stored second)",
       {cookie("s", "outer", ".example.com"), cookie("s", "inner", ".b.example.com")}, "https://c.b.example.com/",
       "s=inner;"},
      {"more specific domain wins (stored first)",
       {cookie("s", "inner", ".b.example.com"), cookie("s", "outer", ".example.com")}, "https://c.b.example.com/",
       "s=inner;"},
      {"only the outer one matches elsewhere",
       {cookie("s", "outer", ".example.com"), cookie("s", "inner", ".b.example.com")}, "https://x.example.com/",
       "s=outer;"},
      {"different names both go",
       {cookie("a", "1", ".example.com"), cookie("b", "2", ".b.example.com")}, "https://c.b.example.com/", "a=1;b=2;"},
      {"two host cookies of one name (different paths) both go, in storing order",
       {cookie("h", "1", "example.com", "/a"), cookie("h", "2", "example.com", "/b")}, "https://example.com/", "h=1;h=2;"},
      {"host cookies do not displace domain cookies",
       {cookie("s", "d", ".example.com"), cookie("s", "h", "x.example.com")}, "https://x.example.com/", "s=d;s=h;"},
      {"the later of two same-domain cookies is placed last",
       {cookie("a", "1", ".example.com", "/1"), cookie("b", "2", ".example.com"), cookie("a", "3", ".example.com", "/2")},
       "https://w.example.com/", "b=2;a=3;"},
  };
  // Each case gets a fresh jar so cookies from one case cannot leak into the next.
  for (const auto& c : cases) {
    APHTTPCookieStorage jar;
    for (const auto& k : c.stored) jar.setCookie(k);
    EXPECT_EQ(headerFor(jar, c.url), c.header) << c.what;
  }
  APHTTPCookieStorage jar;
  // A null URL gives no header at all, not an empty string.
  EXPECT_FALSE(jar.httpCookieHeaderStrForUrl(nullptr)) << "no URL, no text";
  // On an empty jar cookiesForURL gives nothing that tests as true, not an empty list.
  EXPECT_FALSE(jar.cookiesForURL(ns::URL::URLWithString("https://example.com/")));
}

TEST(APHTTPCookieStorage, StoresReplacesAndDeletesInPlace) {
  APHTTPCookieStorage jar;
  auto a = cookie("a", "1", "example.com");
  auto b = cookie("b", "2", "example.com");
  auto c = cookie("c", "3", "example.com");
  // The URL passed to setCookies is ignored: the cookies keep their own domains and are appended
  // in array order, so b lands at index 1.
  jar.setCookies({a, b, c}, ns::URL::URLWithString("https://ignored.test/"), nullptr);
  EXPECT_EQ(jar.indexOfCookie(b), 1u);

  // Equality is the same name, the domain ignoring case and the same path, so this replaces b at
  // index 1 instead of appending; indexOfCookie(b) still finds it despite the new value.
  jar.setCookie(cookie("b", "new", "EXAMPLE.com"));  // equal: same name, domain ignoring case, path
  EXPECT_EQ(jar.cookies().size(), 3u);
  EXPECT_EQ(jar.indexOfCookie(b), 1u);
  EXPECT_EQ(jar.cookies()[1]->value(), "new");

  // Deleting closes the gap, so c moves from index 2 to 1.
  jar.deleteCookie(b);
  EXPECT_EQ(jar.cookies().size(), 2u);
  EXPECT_EQ(jar.indexOfCookie(b), APHTTPCookieStorage::NSNotFound);
  EXPECT_EQ(jar.indexOfCookie(c), 1u);
  jar.deleteCookie(cookie("zz", "0", "example.com"));  // not stored: ignored
  EXPECT_EQ(jar.cookies().size(), 2u);

  jar.deleteAllCookies();
  EXPECT_TRUE(jar.cookies().empty());
  EXPECT_EQ(headerFor(jar, "https://example.com/"), "");
  // NSNotFound is the largest signed 64-bit value, not the largest size_t.
  EXPECT_EQ(APHTTPCookieStorage::NSNotFound, static_cast<std::size_t>(9223372036854775807LL));
}

TEST(APHTTPCookieStorage, SharedJarIsOneInstance) {
  EXPECT_EQ(APHTTPCookieStorage::sharedHTTPCookieStorage(), APHTTPCookieStorage::sharedHTTPCookieStorage());
  auto jar = APHTTPCookieStorage::sharedHTTPCookieStorage();
  // Holding the lock keeps the set, the read and the clear together on the shared jar.
  jar->lock();  // recursive: operations re-enter it on the same thread
  jar->setCookie(cookie("k", "v", "host.test"));
  EXPECT_EQ(headerFor(*jar, "https://host.test/"), "k=v;");
  jar->deleteAllCookies();
  jar->unlock();
}

TEST(APHTTPCookieStorage, KeepsThePlatformJarsBounds) {
  APHTTPCookieStorage jar;
  // Too large a cookie is refused; the largest allowed is kept.
  jar.setCookie(cookie("big", std::string(ns::kCookieMaxBytes, 'v'), "example.com"));
  // The leading "/" makes this path one byte longer than kCookieMaxAttributeBytes, so the cookie
  // is refused.
  jar.setCookie(cookie("deep", "1", "example.com", "/" + std::string(ns::kCookieMaxAttributeBytes, 'p')));
  // The name "fits" has 4 characters, so name plus value comes to exactly kCookieMaxBytes and is
  // kept, while "big" with a full-size value went over.
  jar.setCookie(cookie("fits", std::string(ns::kCookieMaxBytes - 4, 'v'), "example.com"));
  ASSERT_EQ(jar.cookies().size(), 1u);
  EXPECT_EQ(jar.cookies()[0]->name(), "fits");
  jar.deleteAllCookies();

  // A site keeps its share; the least recently stored or sent goes first.
  for (std::size_t i = 0; i < ns::kCookiesPerSite; ++i)
    jar.setCookie(cookie("c" + std::to_string(i), "1", i == 0 ? "keep.example.com" : ".example.com", "/" + std::to_string(i)));
  // c0 is a host cookie on keep.example.com and the rest are .example.com cookies, so all of them
  // count toward one site's share; "other" is on a different site and leaves that share full.
  jar.setCookie(cookie("other", "1", "other.com"));
  // Every cookie of the site is sent to keep.example.com, c0 first, which marks each one as just
  // sent; the bare example.com matches neither the dotted cookies nor the host cookie.
  EXPECT_EQ(headerFor(jar, "https://keep.example.com/").rfind("c0=1;", 0), 0u);  // every one is sent to keep.…
  EXPECT_EQ(headerFor(jar, "https://example.com/"), "");                          // …and none here
  // Setting c1 again replaces it in place; n1 then goes one past the site's share, so the cookie
  // used longest ago goes, which is c0, the first one sent.
  jar.setCookie(cookie("c1", "again", ".example.com", "/1"));
  jar.setCookie(cookie("n1", "1", ".example.com"));
  auto stored = jar.cookies();
  EXPECT_EQ(stored.size(), ns::kCookiesPerSite + 1);
  std::set<std::string> names;
  for (const auto& c : stored) names.insert(c->name());
  EXPECT_TRUE(names.count("c1") && names.count("n1") && names.count("other"));
  EXPECT_FALSE(names.count("c0")) << "sent with the others, then the first of them";
  // With c0 gone from index 0 and c1 replaced in place at index 1, c1 now sits at index 0.
  EXPECT_EQ(jar.indexOfCookie(cookie("c1", "", ".example.com", "/1")), 0u) << "set again in place";

  // The jar keeps its total.
  jar.deleteAllCookies();
  // Whole sites of kCookiesPerSite cookies are stored until at least kCookiesPerJar plus one more
  // site's worth has been offered, so the jar must evict to keep its total.
  for (std::size_t s = 0; s * ns::kCookiesPerSite < ns::kCookiesPerJar + ns::kCookiesPerSite; ++s)
    for (std::size_t i = 0; i < ns::kCookiesPerSite; ++i)
      jar.setCookie(cookie("c" + std::to_string(i), "1", "site" + std::to_string(s) + ".com"));
  EXPECT_EQ(jar.cookies().size(), ns::kCookiesPerJar);
  EXPECT_EQ(headerFor(jar, "https://site0.com/"), "") << "the oldest went";

  // The header keeps to the cap.
  jar.deleteAllCookies();
  // Each cookie is written as about 105 bytes of header; the test expects all of them together to
  // pass the line cap, so the header stops adding cookies before the next would cross it.
  for (std::size_t i = 0; i < ns::kCookiesPerSite; ++i)
    jar.setCookie(cookie("f" + std::to_string(i), std::string(100, 'x'), "example.com", "/" + std::to_string(i)));
  std::string header = headerFor(jar, "https://example.com/");
  EXPECT_LE(header.size(), ns::kCookieLineMaxBytes);
  // The lower bound shows the header stops less than one cookie's length short of the cap instead
  // of cutting far earlier.
  EXPECT_GT(header.size(), ns::kCookieLineMaxBytes - 110);
  // Cookies are taken in storing order, so f0 comes first.
  EXPECT_EQ(header.rfind("f0=", 0), 0u);
}
