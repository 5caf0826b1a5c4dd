// The cookie jar's work with a full jar (3,000 cookies over many sites): storing one answer's
// share of Set-Cookie lines, and finding the cookies of one request. Each looks at one site's
// cookies, so the cost stays the same however full the jar is.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/net/HTTPCookieStorage.h"

namespace {

ns::HTTPCookieRef cookie(const std::string& name, const std::string& domain) {
  return ns::HTTPCookie::cookieWithProperties(ns::Dictionary{{ns::NSHTTPCookieName, name},
                                                             {ns::NSHTTPCookieValue, std::string(32, 'v')},
                                                             {ns::NSHTTPCookieDomain, domain},
                                                             {ns::NSHTTPCookiePath, "/"}});
}

std::shared_ptr<ns::HTTPCookieStorage> fullJar() {
  auto jar = std::make_shared<ns::HTTPCookieStorage>();
  for (std::size_t s = 0; jar->cookies().size() < ns::kCookiesPerJar; ++s)
    for (std::size_t i = 0; i < ns::kCookiesPerSite; ++i)
      jar->setCookie(cookie("c" + std::to_string(i), "site" + std::to_string(s) + ".example"));
  return jar;
}

// One answer's lines for its own site, into a full jar (each pushes out the least recently used).
void BM_StoreAnAnswerIntoAFullJar(benchmark::State& state) {
  auto jar = fullJar();
  auto url = ns::URL::URLWithString("https://www.game.example/login");
  ns::HTTPHeaderFields fields;
  for (std::size_t i = 0; i < ns::kSetCookieLinesPerAnswer; ++i)
    fields.emplace_back("Set-Cookie", "k" + std::to_string(i) + "=" + std::string(32, 'v') + "; Path=/");
  std::size_t round = 0;
  for (auto _ : state) {
    fields[0].second = "round=" + std::to_string(round++);
    jar->setCookies(ns::HTTPCookie::cookiesWithResponseHeaderFields(fields, url), url, nullptr);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ns::kSetCookieLinesPerAnswer));
}
BENCHMARK(BM_StoreAnAnswerIntoAFullJar);

// The Cookie line of one request to a site holding its full share, in a full jar.
void BM_CookieLineFromAFullJar(benchmark::State& state) {
  auto jar = fullJar();
  auto url = ns::URL::URLWithString("https://site7.example/api");
  for (auto _ : state) {
    auto line = ns::HTTPCookie::requestHeaderFieldsWithCookies(jar->cookiesForURL(url));
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_CookieLineFromAFullJar);

// A request to a site with no cookies, in a full jar: nothing to look at.
void BM_LookUpAnotherSiteInAFullJar(benchmark::State& state) {
  auto jar = fullJar();
  auto url = ns::URL::URLWithString("https://elsewhere.example/api");
  for (auto _ : state) benchmark::DoNotOptimize(jar->cookiesForURL(url));
}
BENCHMARK(BM_LookUpAnotherSiteInAFullJar);

}  // namespace

BENCHMARK_MAIN();
