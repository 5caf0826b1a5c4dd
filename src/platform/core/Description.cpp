/*
 * Turns Values into text in the platform's description format: strings bare, numbers as written,
 * data as hex, dates in UTC, collections as indented blocks. Collection formatting goes through a
 * replaceable describer held behind a shared mutex; describeCollection copies it out under the
 * lock and falls back to the default format when none is set. The default format reaches nested
 * collections through describeCollection again, so an installed describer also sees them.
 */
#include "platform/core/Description.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "platform/core/Utf16.h"
#include "platform/core/Value.h"

namespace ns {

namespace {
std::shared_mutex& describerLock() {
  static auto& m = *new std::shared_mutex;  // any thread describes values: never destroyed
  return m;
}
CollectionDescriber& describerSlot() {
  static auto& d = *new CollectionDescriber;
  return d;
}

// Empty text and any byte other than letters, digits and _ $ . / : need quotes: abc/def.txt stays
// bare, "a b" is quoted.
bool needsQuotes(const std::string& s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
                 c == '.' || c == '/' || c == ':';
    if (!plain) return true;
  }
  return false;
}

std::string quoted(const std::string& s) {
  if (!needsQuotes(s)) return s;
  std::string out = "\"";
  // Escapes per UTF-16 unit: é becomes \U00e9, and a character beyond the basic plane becomes two
  // escapes, one per surrogate.
  for (char16_t u : toUTF16(s)) {
    switch (u) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\U%04x", static_cast<unsigned>(u));
          out += buf;
        } else {
          out += static_cast<char>(u);
        }
    }
  }
  return out + "\"";
}
}  // namespace

std::string describeBytes(const void* bytes, std::size_t length) {
  static const char* hex = "0123456789abcdef";
  auto p = static_cast<const unsigned char*>(bytes);
  std::string out = "<";
  for (std::size_t i = 0; i < length; ++i) {
    // A space after every fourth byte: bytes 01 02 03 04 05 give <01020304 05>.
    if (i && i % 4 == 0) out += ' ';
    out += hex[p[i] >> 4];
    out += hex[p[i] & 15];
  }
  return out + ">";
}

std::string describeDate(double t) {
  // The cast truncates toward zero, so negative times are moved down first: -0.5 becomes second -1
  // rather than 0.
  std::time_t secs = static_cast<std::time_t>(t < 0 ? t - 0.999999 : t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buf;
}

std::string description(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil: return "(null)";
    case Value::Kind::Null: return "<null>";
    case Value::Kind::Number: {
      // A number shows as it was written, when its reader kept that.
      const std::string_view written = v.writtenNumberText();
      return written.empty() ? v.number()->stringValue() : std::string(written);
    }
    case Value::Kind::String: return *v.string();
    case Value::Kind::Data: return describeBytes(v.bytes()->data(), v.bytes()->size());
    case Value::Kind::Date: return describeDate(*v.dateValue());
    case Value::Kind::Array:
    case Value::Kind::Dictionary: return describeCollection(v, 0);
    // An object writes its own description.
    case Value::Kind::Object: return v.object()->description();
  }
  return "";
}

std::string defaultElementDescription(const Value& e, int level) {
  if (e.isString()) return quoted(*e.string());
  // Nested collections open with their own indent, as the platform writes them ("key =     (").
  if (e.isArray() || e.isDictionary()) return std::string(static_cast<std::size_t>(level + 1) * 4, ' ') + describeCollection(e, level + 1);
  return description(e);
}

std::string defaultCollectionDescription(const Value& c, int level) {
  // At level 1 elements are indented 8 spaces and the closing bracket 4; an empty array gives "(",
  // a newline, the pad and ")".
  std::string pad(static_cast<std::size_t>(level) * 4, ' ');
  std::string inner = pad + "    ";
  std::string out;
  if (auto a = c.array()) {
    out = "(";
    bool first = true;
    for (auto& e : *a) {
      out += first ? "\n" : ",\n";
      first = false;
      out += inner + defaultElementDescription(e, level);
    }
    return out + "\n" + pad + ")";
  }
  if (auto d = c.dictionary()) {
    out = "{\n";
    // Each pair ends in ";" including the last; an empty dictionary gives "{", a newline and "}".
    for (auto& [k, val] : *d) out += inner + defaultElementDescription(k, level) + " = " + defaultElementDescription(val, level) + ";\n";
    return out + pad + "}";
  }
  // Neither an array nor a dictionary: described as a single value.
  return description(c);
}

void setCollectionDescriber(CollectionDescriber describer) {
  std::unique_lock lock(describerLock());
  describerSlot() = std::move(describer);
}

std::string describeCollection(const Value& c, int level) {
  CollectionDescriber d;
  {
    std::shared_lock lock(describerLock());
    d = describerSlot();
  }
  // The describer is called on a copy, outside the lock, so it may recurse into describeCollection
  // while setCollectionDescriber replaces the slot.
  return d ? d(c, level) : defaultCollectionDescription(c, level);
}

}  // namespace ns
