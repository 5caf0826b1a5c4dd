// Set-Cookie fields answered for a host, through the reader and into a jar: the first line is the
// host (and path) the answer came from, every further line one Set-Cookie field. A cookie must
// keep to its size bounds and never name a whole public suffix; a host written with one trailing
// dot is the same host and gets the same cookies; what the jar sends back keeps to its line cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/PublicSuffix.h"

namespace {

std::string withoutTrailingDot(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// What a reading decided, with the one trailing dot a host or domain may be written with left off.
using Decision = std::vector<std::tuple<std::string, std::string, std::string, std::string>>;

Decision decided(const std::vector<ns::HTTPCookieRef>& cookies) {
  Decision out;
  for (const auto& c : cookies) out.emplace_back(c->name(), c->value(), withoutTrailingDot(c->domain()), c->path());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t newline = text.find('\n');
  std::string place = text.substr(0, newline);
  ns::HTTPHeaderFields fields;
  for (std::size_t at = newline; at != std::string::npos && at < text.size();) {
    std::size_t next = text.find('\n', at + 1);
    fields.emplace_back("Set-Cookie", text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  ns::URLRef url = ns::URL::URLWithString("http://" + place);
  if (!url || !url->host() || url->host()->empty()) return 0;
  std::string host = *url->host();

  auto cookies = ns::HTTPCookie::cookiesWithResponseHeaderFields(fields, url);
  if (cookies.size() > ns::kSetCookieLinesPerAnswer) __builtin_trap();
  for (const auto& c : cookies) {
    if (c->name().empty() || c->name().size() + c->value().size() > ns::kCookieMaxBytes) __builtin_trap();
    if (c->path().size() > ns::kCookieMaxAttributeBytes) __builtin_trap();
    // A domain cookie names a registrable domain or below, never a suffix or an address.
    if (!c->domain().empty() && c->domain()[0] == '.') {
      std::string bare = c->domain().substr(1);
      if (ns::isPublicSuffix(bare) || ns::isIPAddressHost(bare)) __builtin_trap();
      if (ns::cookieSiteOf(bare) != ns::cookieSiteOf(host)) __builtin_trap();
    }
    ns::HTTPCookieRef again = ns::HTTPCookie::cookieWithProperties(c->properties());
    if (!again || !again->isEqual(*c)) __builtin_trap();
  }

  // The same answer for the host written with or without one trailing dot decides the same.
  if (host.size() < 2 || host.compare(host.size() - 2, 2, "..") != 0) {
    std::string other = host.back() == '.' ? withoutTrailingDot(host) : host + ".";
    std::string rest = place.substr(std::min(place.size(), place.find_first_of("/?#") == std::string::npos
                                                               ? place.size()
                                                               : place.find_first_of("/?#")));
    ns::URLRef otherURL = ns::URL::URLWithString("http://" + other + rest);
    if (otherURL && otherURL->host() == other &&
        decided(ns::HTTPCookie::cookiesWithResponseHeaderFields(fields, otherURL)) != decided(cookies))
      __builtin_trap();
  }

  ns::HTTPCookieStorage jar;
  jar.setCookies(cookies, url, url);
  auto sent = jar.cookiesForURL(url);
  ns::Dictionary line = ns::HTTPCookie::requestHeaderFieldsWithCookies(sent);
  if (line["Cookie"].str().size() > ns::kCookieLineMaxBytes) __builtin_trap();
  for (const auto& c : jar.cookies()) {
    if (!c->domain().empty() && c->domain()[0] == '.' && ns::isPublicSuffix(c->domain().substr(1))) __builtin_trap();
    jar.deleteCookie(c);
  }
  if (!jar.cookies().empty()) __builtin_trap();
  return 0;
}
