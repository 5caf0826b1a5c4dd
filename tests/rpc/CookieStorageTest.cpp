// The RPC client's cookie jar: storing and deleting in place, and the "Cookie" header text by
// domain-only matching, where the most specific same-named domain cookie wins.
#include <gtest/gtest.h>

#include "rpc/APHTTPCookieStorage.h"

namespace {

ns::HTTPCookieRef cookie(const std::string& name, const std::string& value, const std::string& domain,
                         const std::string& path = "/") {
  return ns::HTTPCookie::cookieWithProperties(ns::Dictionary{{ns::NSHTTPCookieName, name},
                                                             {ns::NSHTTPCookieValue, value},
                                                             {ns::NSHTTPCookieDomain, domain},
                                                             {ns::NSHTTPCookiePath, path}});
}

std::string headerFor(const APHTTPCookieStorage& jar, const std::string& url) {
  return jar.httpCookieHeaderStrForUrl(ns::URL::URLWithString(url)).value_or("<nil>");
}

}  // namespace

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
  for (const auto& c : cases) {
    APHTTPCookieStorage jar;
    for (const auto& k : c.stored) jar.setCookie(k);
    EXPECT_EQ(headerFor(jar, c.url), c.header) << c.what;
  }
  APHTTPCookieStorage jar;
  EXPECT_FALSE(jar.httpCookieHeaderStrForUrl(nullptr)) << "no URL, no text";
  EXPECT_FALSE(jar.cookiesForURL(ns::URL::URLWithString("https://example.com/")));
}

TEST(APHTTPCookieStorage, StoresReplacesAndDeletesInPlace) {
  APHTTPCookieStorage jar;
  auto a = cookie("a", "1", "example.com");
  auto b = cookie("b", "2", "example.com");
  auto c = cookie("c", "3", "example.com");
  jar.setCookies({a, b, c}, ns::URL::URLWithString("https://ignored.test/"), nullptr);
  EXPECT_EQ(jar.indexOfCookie(b), 1u);

  jar.setCookie(cookie("b", "new", "EXAMPLE.com"));  // equal: same name, domain ignoring case, path
  EXPECT_EQ(jar.cookies().size(), 3u);
  EXPECT_EQ(jar.indexOfCookie(b), 1u);
  EXPECT_EQ(jar.cookies()[1]->value(), "new");

  jar.deleteCookie(b);
  EXPECT_EQ(jar.cookies().size(), 2u);
  EXPECT_EQ(jar.indexOfCookie(b), APHTTPCookieStorage::NSNotFound);
  EXPECT_EQ(jar.indexOfCookie(c), 1u);
  jar.deleteCookie(cookie("zz", "0", "example.com"));  // not stored: ignored
  EXPECT_EQ(jar.cookies().size(), 2u);

  jar.deleteAllCookies();
  EXPECT_TRUE(jar.cookies().empty());
  EXPECT_EQ(headerFor(jar, "https://example.com/"), "");
  EXPECT_EQ(APHTTPCookieStorage::NSNotFound, static_cast<std::size_t>(9223372036854775807LL));
}

TEST(APHTTPCookieStorage, SharedJarIsOneInstance) {
  EXPECT_EQ(APHTTPCookieStorage::sharedHTTPCookieStorage(), APHTTPCookieStorage::sharedHTTPCookieStorage());
  auto jar = APHTTPCookieStorage::sharedHTTPCookieStorage();
  jar->lock();  // recursive: operations re-enter it on the same thread
  jar->setCookie(cookie("k", "v", "host.test"));
  EXPECT_EQ(headerFor(*jar, "https://host.test/"), "k=v;");
  jar->deleteAllCookies();
  jar->unlock();
}
