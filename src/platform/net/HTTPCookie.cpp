/*
 * Reads cookies from a response's Set-Cookie fields or from a property dictionary, and writes them
 * back as a request's Cookie field or as properties. Each Set-Cookie field is first split into one
 * line per cookie. Each line becomes a name=value pair plus attributes. A Domain is checked
 * against the answering host, public suffixes and IP addresses before the cookie is kept. matches
 * combines expiry, Secure, domainMatches and pathMatches. isEqual and hash both use name,
 * lowercased domain and path.
 */
#include "platform/net/HTTPCookie.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/core/TextValues.h"
#include "platform/net/HTTPCookieLimits.h"
#include "platform/net/PublicSuffix.h"

namespace ns {

namespace {

// Only spaces and tabs count as blank; an all-blank string gives "".
std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A number counts by its boolValue. Text counts only as "true" in any case or as "1", so "yes" is
// false.
bool truthy(const Value& v) {
  if (auto n = v.number()) return n->boolValue();
  if (auto s = v.string()) return lower(*s) == "true" || *s == "1";
  return false;
}

// The request path's directory: the default cookie path.
std::string defaultPath(const URL& url) {
  // "/a/b/c" gives "/a/b" and "/a" gives "/". An empty or relative path gives "/".
  std::string p = url.path();
  if (p.empty() || p[0] != '/') return "/";
  std::size_t slash = p.rfind('/');
  return slash == 0 ? "/" : p.substr(0, slash);
}

bool domainMatches(const std::string& host, const std::string& cookieDomain) {
  std::string h = withoutRootDot(lower(host)), d = withoutRootDot(lower(cookieDomain));
  if (d.empty()) return false;
  if (d[0] != '.') return h == d;
  std::string bare = d.substr(1);
  if (h == bare) return true;
  return h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0;
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  std::string rp = requestPath.empty() ? "/" : requestPath;
  if (rp == cookiePath) return true;
  if (rp.rfind(cookiePath, 0) != 0) return false;
  // "/a" matches "/a" and "/a/b" but not "/ab". "/a/" matches "/a/b". The index is in range
  // because rp starts with cookiePath and differs from it, so rp is longer.
  return cookiePath.back() == '/' || rp[cookiePath.size()] == '/';
}

// The cookies of one Set-Cookie field. A response that folds repeated fields into one value
// joins them with ", ": a comma followed by "name=" (before any ";") starts the next cookie,
// while the commas of an Expires date or inside a value do not.
std::vector<std::string> splitJoinedSetCookies(const std::string& field) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Example: in "a=x, y, b=3" the first comma is followed by "y", which has no "=", so it stays
  // inside the value. After the second comma comes "b=3", so "a=x, y" is cut off as one cookie and
  // " b=3" is left for the tail.
  for (std::size_t comma = field.find(','); comma != std::string::npos; comma = field.find(',', comma + 1)) {
    std::size_t end = field.find_first_of(";,", comma + 1);
    std::string next = trim(field.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1));
    std::size_t eq = next.find('=');
    // A split also needs a non-empty name with no space or tab before its "=".
    if (eq == std::string::npos || eq == 0 || next.find_first_of(" \t") < eq) continue;
    out.push_back(field.substr(start, comma - start));
    start = comma + 1;
  }
  out.push_back(field.substr(start));
  return out;
}

}  // namespace

// Formats are tried in order and the first one strptime accepts wins. timegm reads the fields as
// UTC, and nothing after the seconds, such as a zone name, is read.
std::optional<double> parseHTTPDate(const std::string& text) {
  static const char* kFormats[] = {"%a, %d %b %Y %H:%M:%S", "%a, %d-%b-%Y %H:%M:%S", "%A, %d-%b-%y %H:%M:%S",
                                   "%a, %d %b %y %H:%M:%S", "%a %b %d %H:%M:%S %Y"};
  for (const char* format : kFormats) {
    std::tm tm{};
    const char* end = ::strptime(text.c_str(), format, &tm);
    if (!end) continue;
    time_t t = ::timegm(&tm);
    return static_cast<double>(t);
  }
  return std::nullopt;
}

// A Domain property is kept as written. Without one, the host of OriginURL (given as a URL or as
// text) is lowercased and used.
HTTPCookieRef HTTPCookie::cookieWithProperties(const Dictionary& properties) {
  auto name = properties[NSHTTPCookieName].string();
  auto value = properties[NSHTTPCookieValue].string();
  if (!name || name->empty() || !value) return nullptr;
  auto cookie = std::make_shared<HTTPCookie>();
  cookie->name_ = *name;
  cookie->value_ = *value;
  if (auto domain = properties[NSHTTPCookieDomain].string()) {
    cookie->domain_ = *domain;
  } else {
    URLRef origin = properties[NSHTTPCookieOriginURL].as<URL>();
    if (!origin) {
      if (auto text = properties[NSHTTPCookieOriginURL].string()) origin = URL::URLWithString(*text);
    }
    if (!origin || !origin->host()) return nullptr;
    cookie->domain_ = lower(*origin->host());
  }
  if (cookie->domain_.empty()) return nullptr;
  if (auto path = properties[NSHTTPCookiePath].string()) cookie->path_ = path->empty() ? "/" : *path;
  Value maxAge = properties[NSHTTPCookieMaximumAge];
  // Max-Age is checked before Expires, so with both set the cookie expires Max-Age seconds from
  // the current wall time: 3600 at wall time T gives T + 3600.
  if (!maxAge.isNil()) {
    double seconds = maxAge.number() ? maxAge.number()->doubleValue() : doubleValue(maxAge.str());
    cookie->expires_ = core::Clock::current().wallTime() + seconds;
  } else if (auto date = properties[NSHTTPCookieExpires].dateValue()) {
    cookie->expires_ = *date;
  } else if (auto text = properties[NSHTTPCookieExpires].string()) {
    cookie->expires_ = parseHTTPDate(*text);
  }
  cookie->secure_ = truthy(properties[NSHTTPCookieSecure]);
  cookie->discard_ = truthy(properties[NSHTTPCookieDiscard]);
  cookie->httpOnly_ = truthy(properties["HttpOnly"]);
  return cookie;
}

std::vector<HTTPCookieRef> HTTPCookie::cookiesWithResponseHeaderFields(const HTTPHeaderFields& fields, const URLRef& url) {
  std::vector<HTTPCookieRef> out;
  if (!url || !url->host()) return out;
  // A host or Domain written with the root's dot names the same host: without the dot, no
  // suffix ("co.uk.") passes for a registrable domain.
  std::string host = withoutRootDot(lower(*url->host()));
  // A name with an empty label at either end (".io", "example.io..") is no host a cookie can stay
  // with: a leading dot is the mark of a domain cookie, and a second trailing dot would be dropped
  // by the matching of a later request, giving the cookie to another name.
  if (host.empty() || host.front() == '.' || host.back() == '.') return out;
  // The cap counts lines across all Set-Cookie fields together, so it holds even when one field
  // joins many cookies.
  std::vector<std::string> lines;
  for (const auto& [fieldName, field] : fields) {
    if (lines.size() == kSetCookieLinesPerAnswer) break;
    if (!headerNameEquals(fieldName, "Set-Cookie")) continue;
    for (auto& line : splitJoinedSetCookies(field)) {
      if (lines.size() == kSetCookieLinesPerAnswer) break;
      lines.push_back(std::move(line));
    }
  }
  for (const auto& line : lines) {
    std::size_t semi = line.find(';');
    // The pair is everything before the first ";". A missing "=" or an empty name yields no
    // cookie.
    std::string pair = trim(line.substr(0, semi));
    std::size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    auto cookie = std::make_shared<HTTPCookie>();
    cookie->name_ = trim(pair.substr(0, eq));
    cookie->value_ = trim(pair.substr(eq + 1));
    if (cookie->name_.empty() || cookie->name_.size() + cookie->value_.size() > kCookieMaxBytes) continue;
    cookie->domain_ = host;
    cookie->path_ = defaultPath(*url);
    if (cookie->path_.size() > kCookieMaxAttributeBytes) cookie->path_ = "/";
    std::optional<double> maxAge;
    bool rejected = false;
    // Each ";"-separated attribute is trimmed and its key lowercased. Unknown keys are skipped.
    // For Path, Expires and Max-Age, a later attribute overwrites an earlier one.
    while (semi != std::string::npos) {
      std::size_t next = line.find(';', semi + 1);
      std::string attr = trim(line.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1));
      semi = next;
      std::size_t aeq = attr.find('=');
      std::string key = lower(trim(attr.substr(0, aeq)));
      std::string val = aeq == std::string::npos ? std::string() : trim(attr.substr(aeq + 1));
      // An over-long value drops just that attribute, not the cookie.
      if (val.size() > kCookieMaxAttributeBytes) continue;
      if (key == "domain" && !val.empty()) {
        // "Domain=.example.com" and "Domain=example.com" are read alike.
        std::string d = withoutRootDot(lower(val[0] == '.' ? val.substr(1) : val));
        if (d.empty()) continue;
        if (d.front() == '.' || d.back() == '.') {
          rejected = true;
          continue;
        }
        if (d == host) {
          // An address or a public suffix names only itself: the cookie stays with this host.
          if (!isIPAddressHost(host) && !isPublicSuffix(d)) cookie->domain_ = "." + d;
        } else if (isIPAddressHost(host) || isIPAddressHost(d) || isPublicSuffix(d) || !domainMatches(host, "." + d)) {
          // A server sets cookies for its own site only: not for another, a whole public suffix
          // or the neighbours of an address.
          rejected = true;
        } else {
          cookie->domain_ = "." + d;
        }
      } else if (key == "path" && !val.empty() && val[0] == '/') {
        cookie->path_ = val;
      } else if (key == "expires") {
        if (auto date = parseHTTPDate(val)) cookie->expires_ = date;
      } else if (key == "max-age") {
        maxAge = doubleValue(val);
      } else if (key == "secure") {
        cookie->secure_ = true;
      } else if (key == "httponly") {
        cookie->httpOnly_ = true;
      }
    }
    if (rejected) continue;
    // Max-Age is applied only after every attribute is read, so it wins over Expires whichever
    // came first.
    if (maxAge) cookie->expires_ = core::Clock::current().wallTime() + *maxAge;
    out.push_back(cookie);
  }
  return out;
}

Dictionary HTTPCookie::requestHeaderFieldsWithCookies(const std::vector<HTTPCookieRef>& cookies) {
  Dictionary d;
  std::string text;
  for (const auto& c : cookies) {
    // What does not fit is left off; a shorter one further down may still go.
    std::size_t grows = (text.empty() ? 0 : 2) + c->name_.size() + 1 + c->value_.size();
    // Example: with text "a=1" (3 bytes), adding "b=2" grows it by 2 + 1 + 1 + 1 = 5, giving "a=1;
    // b=2". Cookies are taken in the order given, so the caller's order decides which fit.
    if (text.size() + grows > kCookieLineMaxBytes) continue;
    if (!text.empty()) text += "; ";
    text += c->name_ + "=" + c->value_;
  }
  if (!text.empty()) d.setObject(text, "Cookie");
  return d;
}

// Flags are written only when set, as "TRUE", which truthy reads back. Expiry is written as a date
// value, which cookieWithProperties reads through dateValue.
Dictionary HTTPCookie::properties() const {
  Dictionary d;
  d.setObject(name_, NSHTTPCookieName);
  d.setObject(value_, NSHTTPCookieValue);
  d.setObject(domain_, NSHTTPCookieDomain);
  d.setObject(path_, NSHTTPCookiePath);
  if (expires_) d.setObject(Value::date(*expires_), NSHTTPCookieExpires);
  if (secure_) d.setObject("TRUE", NSHTTPCookieSecure);
  if (discard_) d.setObject("TRUE", NSHTTPCookieDiscard);
  if (httpOnly_) d.setObject("TRUE", "HttpOnly");
  return d;
}

bool HTTPCookie::matches(const URL& url, double now) const {
  if (isExpired(now) || !url.host()) return false;
  if (secure_ && lower(url.scheme().value_or("")) != "https") return false;
  return domainMatches(*url.host(), domain_) && pathMatches(url.path(), path_);
}

std::string HTTPCookie::description() const {
  return format("<NSHTTPCookie name:%@ value:%@ domain:%@ path:%@>", name_, value_, domain_, path_);
}

bool HTTPCookie::isEqual(const objc::Object& other) const {
  auto* o = dynamic_cast<const HTTPCookie*>(&other);
  return o && o->name_ == name_ && lower(o->domain_) == lower(domain_) && o->path_ == path_;
}

// Lowercasing the domain here, as isEqual does, gives cookies that compare equal the same hash.
// The "\n" separators keep name "a" with domain "bc" apart from name "ab" with domain "c".
std::size_t HTTPCookie::hash() const { return std::hash<std::string>()(name_ + "\n" + lower(domain_) + "\n" + path_); }

}  // namespace ns
