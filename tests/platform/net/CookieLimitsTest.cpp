// The cookie jar's bounds: which Domain attributes an answer may use, how many Set-Cookie lines
// one answer gives, the size of a cookie, the cookies kept per site and in all (the least recently
// used going first), and the length of a request's Cookie line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/PublicSuffix.h"

using namespace ns;

namespace {

HTTPCookieRef cookie(const std::string& name, const std::string& domain, const std::string& path = "/",
                     const std::string& value = "1") {
  return HTTPCookie::cookieWithProperties(
      Dictionary{{NSHTTPCookieName, name}, {NSHTTPCookieValue, value}, {NSHTTPCookieDomain, domain}, {NSHTTPCookiePath, path}});
}

std::set<std::string> namesIn(const HTTPCookieStorage& jar) {
  std::set<std::string> out;
  for (const auto& c : jar.cookies()) out.insert(c->name());
  return out;
}

std::vector<HTTPCookieRef> answered(const std::string& url, const std::vector<std::string>& lines) {
  HTTPHeaderFields fields;
  for (const auto& line : lines) fields.emplace_back("Set-Cookie", line);
  return HTTPCookie::cookiesWithResponseHeaderFields(fields, URL::URLWithString(url));
}

}  // namespace

TEST(CookieLimits, DomainAttributesAServerMayUse) {
  struct Case {
    const char* url;
    const char* domain;
    const char* stored;  // the cookie's domain, or nullptr when the cookie is refused
  } cases[] = {
      {"https://shop.example.com/", "example.com", ".example.com"},             // its parent domain
      {"https://shop.example.com/", ".example.com", ".example.com"},
      {"https://shop.example.com/", "SHOP.example.com", ".shop.example.com"},   // its own name
      {"https://shop.example.com/", "com", nullptr},                            // a public suffix
      {"https://shop.example.com/", ".com", nullptr},
      {"https://shop.example.com/", "other.com", nullptr},                      // another site
      {"https://shop.example.com/", "ample.com", nullptr},                      // not on a label boundary
      {"https://shop.example.com/", "deeper.shop.example.com", nullptr},        // below the host
      {"https://game.example.co.uk/", "co.uk", nullptr},
      {"https://game.example.co.uk/", "uk", nullptr},
      {"https://game.example.co.uk/", "example.co.uk", ".example.co.uk"},
      {"https://me.github.io/", "github.io", nullptr},                          // a suffix anyone may register under
      {"http://127.0.0.1:8080/", "127.0.0.1", "127.0.0.1"},                     // the address itself: that host alone
      {"http://127.0.0.1:8080/", "0.0.1", nullptr},                             // around an address
      {"http://127.0.0.1:8080/", "1", nullptr},
      {"http://10.0.0.1/", "127.0.0.1", nullptr},                               // another address
      {"http://shop.example.com/", "127.0.0.1", nullptr},
      {"http://[::1]:8080/", "::1", "::1"},
      {"http://localhost:8080/", "localhost", "localhost"},                     // a suffix naming itself: host only
      {"http://a.localhost/", "localhost", nullptr},
  };
  for (const auto& c : cases) {
    auto cookies = answered(c.url, {std::string("k=v; Domain=") + c.domain});
    if (!c.stored) {
      EXPECT_TRUE(cookies.empty()) << c.url << " Domain=" << c.domain;
      continue;
    }
    ASSERT_EQ(cookies.size(), 1u) << c.url << " Domain=" << c.domain;
    EXPECT_EQ(cookies[0]->domain(), c.stored) << c.url << " Domain=" << c.domain;
  }
  // What a host-only address cookie reaches: that address and no other.
  HTTPCookieStorage jar;
  jar.setCookies(answered("http://127.0.0.1:8080/", {"k=v; Domain=127.0.0.1"}), nullptr, nullptr);
  EXPECT_EQ(jar.cookiesForURL(URL::URLWithString("http://127.0.0.1:9/")).size(), 1u);
  EXPECT_TRUE(jar.cookiesForURL(URL::URLWithString("http://x.127.0.0.1/")).empty());
}

TEST(CookieLimits, ANameWithAnEmptyLabelAtAnEndSetsNoCookie) {
  // A host-only cookie of ".io" would carry the domain mark and go to every host under "io"; one
  // of "me.github.io.." would be matched as "me.github.io.", another name.
  for (const char* url : {"http://.io/", "http://me@.io/a", "http://.example.com/", "http://.example.com./",
                          "http://me.github.io../"})
    EXPECT_TRUE(answered(url, {"k=v", "d=1; Domain=example.com", "g=1; Domain=me.github.io"}).empty()) << url;
  for (const char* domain : {"example.com..", "..example.com", "shop.example.com.."})
    EXPECT_TRUE(answered("http://shop.example.com./", {std::string("k=v; Domain=") + domain}).empty()) << domain;
  EXPECT_EQ(answered("http://a.example.com./", {"k=v"}).size(), 1u);
}

TEST(CookieLimits, SitesComeFromThePublicSuffixList) {
  struct Case {
    const char* name;
    const char* site;
  } cases[] = {
      {"a.b.example.co.uk", "example.co.uk"}, {".Example.COM", "example.com"}, {"me.github.io", "me.github.io"},
      {"127.0.0.1", "127.0.0.1"},             {"::1", "::1"},                  {"co.uk", "co.uk"},
      {"localhost", "localhost"},
  };
  for (const auto& c : cases) EXPECT_EQ(cookieSiteOf(c.name), c.site) << c.name;
  EXPECT_TRUE(isPublicSuffix("com"));
  EXPECT_TRUE(isPublicSuffix("co.uk"));
  EXPECT_FALSE(isPublicSuffix("example.com"));
  EXPECT_TRUE(isIPAddressHost("[::1]"));
  EXPECT_FALSE(isIPAddressHost("1.example.com"));
}

TEST(CookieLimits, OneAnswerGivesAtMostItsSitesShareOfLines) {
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) lines.push_back("c" + std::to_string(i) + "=v; Path=/");
  auto cookies = answered("https://shop.example.com/", lines);
  ASSERT_EQ(cookies.size(), kSetCookieLinesPerAnswer);
  EXPECT_EQ(cookies.front()->name(), "c0");
  EXPECT_EQ(cookies.back()->name(), "c" + std::to_string(kSetCookieLinesPerAnswer - 1));

  // Refused lines count too: a flood of bad lines ahead of a good one leaves the good one out.
  std::vector<std::string> refused(kSetCookieLinesPerAnswer, "x=1; Domain=com");
  refused.push_back("late=1");
  EXPECT_TRUE(answered("https://shop.example.com/", refused).empty());
}

TEST(CookieLimits, CookieAndAttributeSizes) {
  std::string name = "n";
  std::string longPath = "/" + std::string(kCookieMaxAttributeBytes - 1, 'p');
  struct Case {
    std::string line;
    bool taken;
    std::string path;
    std::string domain;
  } cases[] = {
      {name + "=" + std::string(kCookieMaxBytes - name.size(), 'v'), true, "/", "example.com"},
      {name + "=" + std::string(kCookieMaxBytes - name.size() + 1, 'v'), false, "", ""},
      {std::string(kCookieMaxBytes + 1, 'n') + "=", false, "", ""},
      {"p=1; Path=" + longPath, true, longPath, "example.com"},
      {"p=1; Path=" + longPath + "p", true, "/", "example.com"},  // too long: the default path
      {"d=1; Domain=" + std::string(kCookieMaxAttributeBytes, 'd') + ".example.com", true, "/", "example.com"},
  };
  for (const auto& c : cases) {
    auto cookies = answered("https://example.com/", {c.line});
    ASSERT_EQ(cookies.size(), c.taken ? 1u : 0u) << c.line.substr(0, 40);
    if (!c.taken) continue;
    EXPECT_EQ(cookies[0]->path(), c.path);
    EXPECT_EQ(cookies[0]->domain(), c.domain);
  }
  // The jar refuses what is over the bounds however the cookie was made.
  HTTPCookieStorage jar;
  jar.setCookie(cookie("big", "example.com", "/", std::string(kCookieMaxBytes, 'v')));
  jar.setCookie(cookie("deep", "example.com", "/" + std::string(kCookieMaxAttributeBytes, 'p')));
  jar.setCookie(cookie("fits", "example.com", "/", std::string(kCookieMaxBytes - 4, 'v')));
  EXPECT_EQ(namesIn(jar), (std::set<std::string>{"fits"}));
}

TEST(CookieLimits, ASiteKeepsItsShareAndTheLeastRecentlyUsedGoes) {
  HTTPCookieStorage jar;
  // c0 lives at /keep and is sent; the others are only stored.
  jar.setCookie(cookie("c0", "example.com", "/keep"));
  for (std::size_t i = 1; i < kCookiesPerSite; ++i) jar.setCookie(cookie("c" + std::to_string(i), "www.example.com"));
  jar.setCookie(cookie("o", "other.com"));
  ASSERT_EQ(jar.cookies().size(), kCookiesPerSite + 1);

  ASSERT_EQ(jar.cookiesForURL(URL::URLWithString("http://example.com/keep")).size(), 1u);  // c0 used
  jar.setCookie(cookie("c1", "www.example.com", "/", "again"));                               // c1 set again
  jar.setCookie(cookie("n1", ".example.com"));
  jar.setCookie(cookie("n2", "example.com"));
  auto names = namesIn(jar);
  EXPECT_EQ(names.size(), kCookiesPerSite + 1);
  EXPECT_TRUE(names.count("c0")) << "sent, so recently used";
  EXPECT_TRUE(names.count("c1")) << "set again, so recently used";
  EXPECT_FALSE(names.count("c2")) << "the least recently used of the site goes first";
  EXPECT_FALSE(names.count("c3"));
  EXPECT_TRUE(names.count("c4"));
  EXPECT_TRUE(names.count("n1") && names.count("n2"));
  EXPECT_TRUE(names.count("o")) << "another site's cookie is not the site's to push out";

  // Storing order is kept through all of it.
  auto all = jar.cookies();
  EXPECT_EQ(all.front()->name(), "c0");
  EXPECT_EQ(all.back()->name(), "n2");
  EXPECT_EQ(all[1]->value(), "again") << "a cookie set again keeps its place";
}

TEST(CookieLimits, TheJarKeepsItsTotalAndTheLeastRecentlyUsedGoes) {
  HTTPCookieStorage jar;
  const std::size_t sites = kCookiesPerJar / kCookiesPerSite + 2;
  for (std::size_t s = 0; s < sites; ++s)
    for (std::size_t i = 0; i < kCookiesPerSite; ++i)
      jar.setCookie(cookie("c" + std::to_string(i), "site" + std::to_string(s) + ".com"));
  ASSERT_EQ(jar.cookies().size(), kCookiesPerJar);
  // The oldest sites gave way, whole and in part; the newest are all there.
  std::size_t gone = sites * kCookiesPerSite - kCookiesPerJar;
  EXPECT_TRUE(jar.cookiesForURL(URL::URLWithString("http://site0.com/")).empty());
  EXPECT_EQ(jar.cookiesForURL(URL::URLWithString("http://site1.com/")).size(), 2 * kCookiesPerSite - gone);
  EXPECT_EQ(jar.cookiesForURL(URL::URLWithString("http://site" + std::to_string(sites - 1) + ".com/")).size(),
            kCookiesPerSite);

  // site1's remaining cookies were just sent, so the next one in pushes out site2's oldest.
  jar.setCookie(cookie("new", "fresh.com"));
  EXPECT_EQ(jar.cookiesForURL(URL::URLWithString("http://site1.com/")).size(), 2 * kCookiesPerSite - gone);
  EXPECT_EQ(jar.cookiesForURL(URL::URLWithString("http://site2.com/")).size(), kCookiesPerSite - 1);
  EXPECT_EQ(jar.cookies().size(), kCookiesPerJar);

  jar.removeAllCookies();
  EXPECT_TRUE(jar.cookies().empty());
  jar.setCookie(cookie("back", "site0.com"));
  EXPECT_EQ(jar.cookiesForURL(URL::URLWithString("http://site0.com/")).size(), 1u);
}

TEST(CookieLimits, ACookieLineKeepsToItsCapMostSpecificFirst) {
  HTTPCookieStorage jar;
  jar.setCookie(cookie("session", "example.com", "/sdk"));
  for (std::size_t i = 0; i < kCookiesPerSite - 1; ++i)
    jar.setCookie(cookie("flood" + std::to_string(i), "example.com", "/", std::string(200, 'x')));
  auto sent = jar.cookiesForURL(URL::URLWithString("http://example.com/sdk/login"));
  ASSERT_EQ(sent.size(), kCookiesPerSite);
  std::string line = HTTPCookie::requestHeaderFieldsWithCookies(sent)["Cookie"].str();
  EXPECT_LE(line.size(), kCookieLineMaxBytes);
  EXPECT_GT(line.size(), kCookieLineMaxBytes - 220) << "as many as fit";
  EXPECT_EQ(line.rfind("session=1; flood0=", 0), 0u) << "the longest path first, then the earliest stored";

  // A cookie too long for what is left is left off, and a shorter one after it still goes.
  std::vector<HTTPCookieRef> mixed = {cookie("a", "example.com", "/", std::string(kCookieLineMaxBytes - 10, 'a')),
                                      cookie("b", "example.com", "/", std::string(100, 'b')), cookie("c", "example.com")};
  line = HTTPCookie::requestHeaderFieldsWithCookies(mixed)["Cookie"].str();
  EXPECT_EQ(line, "a=" + std::string(kCookieLineMaxBytes - 10, 'a') + "; c=1");
}
