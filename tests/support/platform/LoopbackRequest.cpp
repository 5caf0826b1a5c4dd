/*
 * Implements the lookups on a logged request and the decoding used to fill its query and form
 * fields. Header names match ignoring case, while query items, form fields and part names match
 * exactly. Every lookup returns the first match, so later duplicates are never seen.
 */
#include "support/platform/LoopbackRequest.h"

#include <strings.h>

namespace testing {

namespace {

// Sizes are compared first because strncasecmp looks only at a.size() characters, so "Host" would
// otherwise match "Hostname".
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const std::string* firstValue(const LoopbackFields& fields, const std::string& name, bool ignoreCase) {
  for (const auto& [key, value] : fields) {
    if (ignoreCase ? sameName(key, name) : key == name) return &value;
  }
  return nullptr;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string LoopbackRequest::header(const std::string& name) const {
  const std::string* value = firstValue(headers, name, true);
  return value ? *value : std::string();
}

bool LoopbackRequest::hasHeader(const std::string& name) const { return firstValue(headers, name, true) != nullptr; }

std::string LoopbackRequest::queryValue(const std::string& name) const {
  const std::string* value = firstValue(queryItems, name, false);
  return value ? *value : std::string();
}

std::string LoopbackRequest::formValue(const std::string& name) const {
  const std::string* value = firstValue(form, name, false);
  return value ? *value : std::string();
}

bool LoopbackRequest::hasFormField(const std::string& name) const { return firstValue(form, name, false) != nullptr; }

const LoopbackPart* LoopbackRequest::part(const std::string& name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string percentDecodeLoopback(const std::string& text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

LoopbackFields parseLoopbackFormText(const std::string& text) {
  LoopbackFields fields;
  std::size_t start = 0;
  // The <= lets the text after the last '&' be read, including the whole of a text that has none.
  // Empty items from "&&" or a trailing '&' are skipped, and a name without '=' gets "".
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      std::string name = eq == std::string::npos ? item : item.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
      // "b=x+y" becomes ("b", "x y"); names are decoded as well as values.
      fields.emplace_back(percentDecodeLoopback(name, true), percentDecodeLoopback(value, true));
    }
    start = end + 1;
  }
  return fields;
}

}  // namespace testing
