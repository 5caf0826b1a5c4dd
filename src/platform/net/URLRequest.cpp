/*
 * Builds URL requests and edits their header fields, and copies, compares and describes them for
 * both the read-only and the mutable request class. Header fields sit in an ordered vector of name
 * and value pairs. Each lookup or edit scans that vector with a case-insensitive name comparison.
 * A field therefore keeps the spelling it was first given, and its place is the order in which it
 * was first added.
 */
#include "platform/net/URLRequest.h"

#include <cctype>
#include <functional>

#include "platform/core/Format.h"

namespace ns {

// Each byte goes through unsigned char before tolower, so bytes above 127 never reach it as
// negative values. Names of different lengths fail at once, so "Accept" never matches
// "Accept-Language".
bool headerNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

URLRequestRef URLRequest::requestWithURL(URLRef url) {
  auto r = std::make_shared<URLRequest>();
  r->url_ = std::move(url);
  return r;
}

// Starts from the one-argument factory's defaults (policy 0, a 60-second time-out) and overwrites
// just these two.
URLRequestRef URLRequest::requestWithURL(URLRef url, URLRequestCachePolicy cachePolicy, double timeoutInterval) {
  auto r = requestWithURL(std::move(url));
  r->cachePolicy_ = cachePolicy;
  r->timeout_ = timeoutInterval;
  return r;
}

MutableURLRequestRef MutableURLRequest::requestWithURL(URLRef url) {
  auto r = std::make_shared<MutableURLRequest>();
  r->url_ = std::move(url);
  return r;
}

MutableURLRequestRef MutableURLRequest::requestWithURL(URLRef url, URLRequestCachePolicy cachePolicy,
                                                       double timeoutInterval) {
  auto r = requestWithURL(std::move(url));
  r->cachePolicy_ = cachePolicy;
  r->timeout_ = timeoutInterval;
  return r;
}

// The first match wins. setValue and addValue each change an existing match rather than add a
// second field, so edits made through them leave only one possible match.
std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
  for (const auto& [name, value] : headers_)
    if (headerNameEquals(name, field)) return value;
  return std::nullopt;
}

Dictionary URLRequest::allHTTPHeaderFields() const {
  Dictionary d;
  for (const auto& [name, value] : headers_) d.setObject(value, name);
  return d;
}

// The result is always a plain URLRequest, even when this is a MutableURLRequest. Nothing is lost,
// since the mutable class adds no fields of its own.
URLRequestRef URLRequest::copy() const {
  auto r = std::make_shared<URLRequest>(*this);
  return r;
}

MutableURLRequestRef URLRequest::mutableCopy() const { return std::make_shared<MutableURLRequest>(*this); }

std::string URLRequest::description() const {
  return format("<%@: %p> { URL: %@ }", className(), static_cast<const void*>(this),
                url_ ? url_->absoluteString() : std::string("(null)"));
}

// Two null URLs count as the same URL, but a null URL and a set one do not. Fields compare
// pairwise in order, so the same fields added in another order make the requests unequal. Body
// streams compare with ==.
bool URLRequest::isEqual(const objc::Object& other) const {
  auto* o = dynamic_cast<const URLRequest*>(&other);
  if (!o) return false;
  bool sameURL = (!url_ && !o->url_) || (url_ && o->url_ && url_->isEqual(*o->url_));
  return sameURL && method_ == o->method_ && headers_ == o->headers_ && body_ == o->body_ && bodyStream_ == o->bodyStream_ &&
         timeout_ == o->timeout_ && cachePolicy_ == o->cachePolicy_ && handleCookies_ == o->handleCookies_;
}

// Only the URL feeds the hash, so requests that isEqual calls equal always share a hash. A null
// URL hashes to 0.
std::size_t URLRequest::hash() const { return url_ ? url_->hash() : 0; }

void MutableURLRequest::setHTTPMethod(std::string method) {
  if (!method.empty()) method_ = std::move(method);
}

// The function returns right after erase, so the invalidated iterator is never advanced. A nullopt
// for an absent field changes nothing. A new field goes at the end, spelled as given here.
void MutableURLRequest::setValue(std::optional<std::string> value, std::string_view field) {
  for (auto it = headers_.begin(); it != headers_.end(); ++it) {
    if (headerNameEquals(it->first, field)) {
      if (value)
        it->second = std::move(*value);
      else
        headers_.erase(it);
      return;
    }
  }
  if (value) headers_.emplace_back(std::string(field), std::move(*value));
}

// Example: with "Accept: a" present, addValue("b", "accept") leaves one field, "Accept: a, b".
void MutableURLRequest::addValue(const std::string& value, std::string_view field) {
  for (auto& [name, existing] : headers_) {
    if (headerNameEquals(name, field)) {
      existing += ", " + value;
      return;
    }
  }
  headers_.emplace_back(std::string(field), value);
}

// The fields are cleared first and then added back through setValue. Keys that differ only in case
// therefore become one field, named by the first such key met and holding the last value.
void MutableURLRequest::setAllHTTPHeaderFields(const Dictionary& fields) {
  headers_.clear();
  for (const auto& [k, v] : fields) {
    if (!k.string() || !v.string()) continue;
    setValue(*v.string(), *k.string());
  }
}

}  // namespace ns
