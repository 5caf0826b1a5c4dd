#include "platform/foundation/JSONSerialization.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <vector>

#include "platform/core/NumberText.h"
#include "platform/core/Utf16.h"
#include "platform/core/Utf8.h"

namespace ns {
namespace {

// Deep enough for any real document, shallow enough that the recursive reader and writer stay
// far from the end of a worker thread's stack.
constexpr int kMaxDepth = 512;

ErrorRef makeJSONError(const std::string& reason) {
  return Error::make(NSCocoaErrorDomain, NSJSONErrorCode, Dictionary{{NSDebugDescriptionErrorKey, reason}});
}

std::string around(const char* what, std::size_t position) {
  return std::string(what) + " around character " + std::to_string(position) + ".";
}

// Length of the well-formed UTF-8 sequence at p (1-4), or 0 when it is not one.
inline int utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  utf8::Step step = utf8::decodeAt(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), 0);
  return step.valid ? step.length : 0;
}

// ---------------------------------------------------------------------------------------------
// Input encodings. JSON may arrive as UTF-16 or UTF-32; the zero bytes among the first four
// tell which, since the first two characters of JSON text are always ASCII.

enum class Encoding { UTF8, UTF16BE, UTF16LE, UTF32BE, UTF32LE };

Encoding detectEncoding(std::string_view d, std::size_t& bomLength) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(d[i]); };
  bomLength = 0;
  std::size_t n = d.size();
  if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
    bomLength = 3;
    return Encoding::UTF8;
  }
  if (n >= 4 && b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) {
    bomLength = 4;
    return Encoding::UTF32BE;
  }
  if (n >= 4 && b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) {
    bomLength = 4;
    return Encoding::UTF32LE;
  }
  if (n >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
    bomLength = 2;
    return Encoding::UTF16BE;
  }
  if (n >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
    bomLength = 2;
    return Encoding::UTF16LE;
  }
  if (n >= 4) {
    if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) != 0) return Encoding::UTF32BE;
    if (b(0) != 0 && b(1) == 0 && b(2) == 0 && b(3) == 0) return Encoding::UTF32LE;
    if (b(0) == 0 && b(1) != 0 && b(2) == 0) return Encoding::UTF16BE;
    if (b(0) != 0 && b(1) == 0 && b(3) == 0) return Encoding::UTF16LE;
  } else if (n >= 2) {
    if (b(0) == 0 && b(1) != 0) return Encoding::UTF16BE;
    if (b(0) != 0 && b(1) == 0) return Encoding::UTF16LE;
  }
  return Encoding::UTF8;
}

// Converts UTF-16/32 input to UTF-8; false (with the failing offset) on malformed units.
bool transcodeToUTF8(std::string_view d, Encoding enc, std::string& out, std::size_t& failAt) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[i])); };
  out.reserve(d.size());
  if (enc == Encoding::UTF32BE || enc == Encoding::UTF32LE) {
    if (d.size() % 4) {
      failAt = d.size() / 4;
      return false;
    }
    for (std::size_t i = 0; i < d.size(); i += 4) {
      std::uint32_t cp = enc == Encoding::UTF32BE ? (b(i) << 24 | b(i + 1) << 16 | b(i + 2) << 8 | b(i + 3))
                                                  : (b(i + 3) << 24 | b(i + 2) << 16 | b(i + 1) << 8 | b(i));
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        failAt = i / 4;
        return false;
      }
      appendUTF8(out, static_cast<char32_t>(cp));
    }
    return true;
  }
  if (d.size() % 2) {
    failAt = d.size() / 2;
    return false;
  }
  auto unit = [&](std::size_t i) {
    return enc == Encoding::UTF16BE ? (b(i) << 8 | b(i + 1)) : (b(i + 1) << 8 | b(i));
  };
  for (std::size_t i = 0; i < d.size(); i += 2) {
    std::uint32_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) {
      failAt = i / 2;
      return false;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= d.size()) {
        failAt = i / 2;
        return false;
      }
      std::uint32_t lo = unit(i + 2);
      if (lo < 0xDC00 || lo > 0xDFFF) {
        failAt = i / 2;
        return false;
      }
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    }
    appendUTF8(out, static_cast<char32_t>(u));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reader

// Whether a number's own text (ns::exactNumberChars) is the text it was written with: 0.1 and
// 120 are; 1.10, 1e2, -0, 0.12500000000000001 (the double 0.125), 1e-400 (read as 0) and
// 20240601123456789012 (a double that other numbers share) are not, and keep their text.
bool readsAsWritten(const Number& number, std::string_view written) {
  // The common shape answers at once: a plain fraction ("12.345") of at most 15 significant
  // digits, not ending in zero, from a millionth up to 2^53, is its double's own text (no other
  // decimal of so few digits has that double, and none shorter).
  const double d = number.doubleValue();
  if (std::isnormal(d) && std::fabs(d) >= 1e-6 && std::fabs(d) < 0x1p53) {
    std::size_t i = written.front() == '-' ? 1 : 0, significant = 0;
    bool point = false, plain = written.back() != '0';
    for (; plain && i < written.size(); ++i) {
      const char c = written[i];
      if (c == '.') {
        point = true;
      } else if (c < '0' || c > '9') {
        plain = false;
      } else if (c != '0' || significant > 0) {
        ++significant;
      }
    }
    if (plain && point) return significant <= 15;
  }
  char text[32];
  const char* end = exactNumberChars(number, text, text + sizeof text);
  return end && std::string_view(text, static_cast<std::size_t>(end - text)) == written;
}

// Whether the text is one JSON number: "-"?, "0" or digits without a leading zero, an optional
// "." fraction and exponent. A kept text is written only when it is one (the reader keeps no
// other, but a number may be made with any text).
bool isJSONNumberText(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t whole = i;
  if (digits() == 0 || (t[whole] == '0' && i - whole > 1)) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// Byte classes inside a string: plain, end quote, escape, control character, non-ASCII lead.
enum : unsigned char { kPlain = 0, kQuote, kEscape, kControl, kHigh };

struct StringClassTable {
  unsigned char t[256];
  constexpr StringClassTable() : t() {
    for (int i = 0; i < 256; ++i) t[i] = i < 0x20 ? kControl : (i >= 0x80 ? kHigh : kPlain);
    t[static_cast<unsigned char>('"')] = kQuote;
    t[static_cast<unsigned char>('\\')] = kEscape;
  }
};
constexpr StringClassTable kStringClass;

class Reader {
 public:
  Reader(std::string_view text, NSJSONReadingOptions options)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
        mutableContainers_(options & NSJSONReadingMutableContainers) {}

  ErrorRef error;

  Value parseDocument(bool allowFragments) {
    skipSpace();
    if (p_ == end_) return fail("No value.");
    if (!allowFragments && *p_ != '[' && *p_ != '{')
      return fail("JSON text did not start with array or object and option to allow fragments not set.");
    Value v = parseValue();
    if (error) return Value();
    skipSpace();
    if (p_ != end_) return fail("Garbage at end.");
    return v;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  bool mutableContainers_;
  int depth_ = 0;
  // The items of the arrays being read, innermost last: each array is made at its exact size.
  std::vector<Value> items_;
  // Keys repeat from one object to the next (records of one shape), and strings are immutable
  // values: each short key is made once and shared, up to a bounded number of them.
  std::unordered_map<std::string, Value> keys_;
  static constexpr std::size_t kSharedKeyBytes = 64;
  static constexpr std::size_t kSharedKeys = 4096;

  Value keyValue(std::string&& text) {
    if (text.size() > kSharedKeyBytes) return Value(std::move(text));
    auto it = keys_.find(text);
    if (it != keys_.end()) return it->second;
    Value key(text);
    if (keys_.size() < kSharedKeys) keys_.emplace(std::move(text), key);
    return key;
  }

  std::size_t pos() const { return static_cast<std::size_t>(p_ - begin_); }

  Value fail(std::string reason) {
    if (!error) error = makeJSONError(reason);
    return Value();
  }
  Value failAround(const char* what) { return fail(around(what, pos())); }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  Value parseValue() {
    if (p_ == end_) return fail("Unexpected end of file during JSON parse.");
    switch (*p_) {
      case '{':
        return parseObject();
      case '[':
        return parseArray();
      case '"': {
        std::string s;
        if (!parseString(s)) return Value();
        return Value(std::move(s));
      }
      case 't':
        return parseLiteral("true", Value(true));
      case 'f':
        return parseLiteral("false", Value(false));
      case 'n':
        return parseLiteral("null", Value::null());
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parseNumber();
        return failAround("Invalid value");
    }
  }

  Value parseLiteral(std::string_view word, Value result) {
    std::size_t avail = static_cast<std::size_t>(end_ - p_);
    std::size_t n = std::min(avail, word.size());
    if (std::string_view(p_, n) != word.substr(0, n)) return failAround("Invalid value");
    if (n < word.size()) return fail("Unexpected end of file during JSON parse.");
    p_ += word.size();
    return result;
  }

  bool enter() {
    if (++depth_ > kMaxDepth) {
      failAround("Too many nested arrays or dictionaries");
      return false;
    }
    return true;
  }

  Value parseArray() {
    if (!enter()) return Value();
    ++p_;  // '['
    const std::size_t first = items_.size();
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        skipSpace();
        if (p_ == end_) return fail("Unexpected end of file while parsing array.");
        if (*p_ == ']') return failAround("Badly formed array");  // trailing comma
        Value v = parseValue();
        if (error) return Value();
        items_.push_back(std::move(v));
        skipSpace();
        if (p_ == end_) return fail("Unexpected end of file while parsing array.");
        if (*p_ == ',') {
          ++p_;
          continue;
        }
        if (*p_ == ']') {
          ++p_;
          break;
        }
        return failAround("Badly formed array");
      }
    }
    --depth_;
    std::vector<Value> items(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(first)),
                             std::make_move_iterator(items_.end()));
    items_.resize(first);
    return Value(Array(std::move(items), mutableContainers_));
  }

  Value parseObject() {
    if (!enter()) return Value();
    ++p_;  // '{'
    Dictionary dict;
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        skipSpace();
        if (p_ == end_) return fail("Unexpected end of file while parsing object.");
        if (*p_ != '"') return failAround("No string key for value in object");
        std::string key;
        if (!parseString(key)) return Value();
        skipSpace();
        if (p_ == end_) return fail("Unexpected end of file while parsing object.");
        if (*p_ != ':') return failAround("No ':' after key in object");
        ++p_;
        skipSpace();
        if (p_ == end_) return fail("Unexpected end of file while parsing object.");
        Value v = parseValue();
        if (error) return Value();
        // A repeated key keeps its first position and takes the last value.
        dict.setObject(v, keyValue(std::move(key)));
        skipSpace();
        if (p_ == end_) return fail("Unexpected end of file while parsing object.");
        if (*p_ == ',') {
          ++p_;
          continue;
        }
        if (*p_ == '}') {
          ++p_;
          break;
        }
        return failAround("Badly formed object");
      }
    }
    --depth_;
    if (!mutableContainers_) freeze(dict);
    return Value(dict);
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads the four hex digits after "\u" (p_ on the backslash). -1 on failure (error set).
  long readUnicodeEscape() {
    if (end_ - p_ < 6) {
      fail("Unexpected end of file during string parse.");
      return -1;
    }
    long v = 0;
    for (int i = 2; i < 6; ++i) {
      int h = hexDigit(p_[i]);
      if (h < 0) {
        failAround("Invalid unicode escape sequence");
        return -1;
      }
      v = v * 16 + h;
    }
    p_ += 6;
    return v;
  }

  bool parseEscape(std::string& out) {
    if (p_ + 1 >= end_) {
      fail("Unexpected end of file during string parse.");
      return false;
    }
    char c = p_[1];
    char simple = 0;
    switch (c) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default:
        failAround("Invalid escape sequence");
        return false;
    }
    if (simple) {
      out.push_back(simple);
      p_ += 2;
      return true;
    }
    std::size_t at = pos();
    long u = readUnicodeEscape();
    if (u < 0) return false;
    if (u >= 0xDC00 && u <= 0xDFFF) {
      fail(around("Unable to convert hex escape sequence (no high character) to UTF8-encoded character", at));
      return false;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      bool truncated = p_ == end_ || (end_ - p_ < 6 && p_[0] == '\\' && (end_ - p_ == 1 || p_[1] == 'u'));
      if (truncated) {
        fail("Unexpected end of file during string parse (expected low-surrogate code point but did not find one).");
        return false;
      }
      if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') {
        fail(around("Unable to convert hex escape sequence (no low character) to UTF8-encoded character", at));
        return false;
      }
      long lo = readUnicodeEscape();
      if (lo < 0) return false;
      if (lo < 0xDC00 || lo > 0xDFFF) {
        fail(around("Unable to convert hex escape sequence (no low character) to UTF8-encoded character", at));
        return false;
      }
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    }
    appendUTF8(out, static_cast<char32_t>(u));
    return true;
  }

  // p_ on the opening quote; leaves p_ after the closing one.
  bool parseString(std::string& out) {
    ++p_;
    const char* run = p_;
    for (;;) {
      // Plain ASCII runs are copied in one go.
      while (p_ != end_ && kStringClass.t[static_cast<unsigned char>(*p_)] == kPlain) ++p_;
      if (p_ == end_) {
        fail("Unexpected end of file during string parse.");
        return false;
      }
      switch (kStringClass.t[static_cast<unsigned char>(*p_)]) {
        case kQuote:
          out.append(run, p_);
          ++p_;
          return true;
        case kEscape:
          out.append(run, p_);
          if (!parseEscape(out)) return false;
          run = p_;
          break;
        case kControl:
          failAround("Unescaped control character");
          return false;
        default: {  // kHigh
          int n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_),
                                     reinterpret_cast<const unsigned char*>(end_));
          if (!n) {
            failAround("Unable to convert data to string");
            return false;
          }
          p_ += n;
        }
      }
    }
  }

  Value parseNumber() {
    const char* start = p_;
    auto digit = [&]() { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (!digit()) {
      if (p_ == end_) return fail("Unexpected end of file during JSON parse.");
      return failAround("Invalid value");
    }
    if (*p_ == '0') {
      ++p_;
    } else {
      while (digit()) ++p_;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (!digit()) {
        if (p_ == end_) return fail("Unexpected end of file during JSON parse.");
        return failAround("Invalid value");
      }
      while (digit()) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digit()) {
        if (p_ == end_) return fail("Unexpected end of file during JSON parse.");
        return failAround("Invalid value");
      }
      while (digit()) ++p_;
    }
    if (integral) {
      std::int64_t i = 0;
      auto r = std::from_chars(start, p_, i);
      // "-0" stays a negative zero, as written (and written back so): the integer 0 would read as
      // the code 0.
      if (r.ec == std::errc() && r.ptr == p_) {
        if (negative && i == 0) return Value::number(Number::fromDouble(-0.0), std::string_view(start, 2));
        return Value(Number::fromInt(i));
      }
      if (!negative) {
        std::uint64_t u = 0;
        r = std::from_chars(start, p_, u);
        if (r.ec == std::errc() && r.ptr == p_) return Value(Number::fromUInt(u));
      }
      // Too big for 64 bits: falls through to a double.
    }
    double d = 0;
    auto r = std::from_chars(start, p_, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow has no finite value.
      bool tiny = false;
      for (const char* q = start; q != p_; ++q) {
        if (*q == 'e' || *q == 'E') {
          tiny = q + 1 != p_ && q[1] == '-';
          break;
        }
      }
      if (!tiny) {
        p_ = start;
        return failAround("Number wound up as NaN");
      }
      d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || !std::isfinite(d)) {
      p_ = start;
      return failAround("Number wound up as NaN");
    }
    // The written text stays with a number whose own text is another, for the readers of ids and
    // amounts; most numbers need none.
    const std::string_view written(start, static_cast<std::size_t>(p_ - start));
    if (readsAsWritten(Number::fromDouble(d), written)) return Value(Number::fromDouble(d));
    return Value::number(Number::fromDouble(d), written);
  }
};

// ---------------------------------------------------------------------------------------------
// Writer

// Byte classes when writing a string: written as is, or looked at (escapes, the slash, UTF-8).
enum : unsigned char { kWritePlain = 0, kWriteSpecial };

struct WriteClassTable {
  unsigned char t[256];
  constexpr WriteClassTable() : t() {
    for (int i = 0; i < 256; ++i) t[i] = (i < 0x20 || i >= 0x80) ? kWriteSpecial : kWritePlain;
    t[static_cast<unsigned char>('"')] = kWriteSpecial;
    t[static_cast<unsigned char>('\\')] = kWriteSpecial;
    t[static_cast<unsigned char>('/')] = kWriteSpecial;
  }
};
constexpr WriteClassTable kWriteClass;

// Where the text goes: written in place into the string or the bytes handed back, or nowhere
// when only the value's validity is asked.
struct StringOut {
  std::string& text;
  void put(char c) { text.push_back(c); }
  void put(const char* p, std::size_t n) { text.append(p, n); }
  void fill(std::size_t n, char c) { text.append(n, c); }
};
struct BytesOut {
  Bytes& bytes;
  void put(char c) { bytes.push_back(static_cast<std::uint8_t>(c)); }
  void put(const char* p, std::size_t n) {
    auto* u = reinterpret_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), u, u + n);
  }
  void fill(std::size_t n, char c) { bytes.insert(bytes.end(), n, static_cast<std::uint8_t>(c)); }
};
struct NoOut {
  void put(char) {}
  void put(const char*, std::size_t) {}
  void fill(std::size_t, char) {}
};

// Text gathers in a buffer on the writer's stack and goes to its destination in large pieces: a
// bounds check per piece instead of a capacity check per character.
template <class Out>
class Buffered {
 public:
  explicit Buffered(Out out) : out_(out) {}
  ~Buffered() { flush(); }
  Buffered(const Buffered&) = delete;
  Buffered& operator=(const Buffered&) = delete;

  void put(char c) {
    if (used_ == kSize) flush();
    buffer_[used_++] = c;
  }
  void put(const char* p, std::size_t n) {
    if (n > kSize - used_) {
      flush();
      if (n > kSize) return out_.put(p, n);
    }
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
  }
  void fill(std::size_t n, char c) {
    while (n > 0) {
      if (used_ == kSize) flush();
      std::size_t k = std::min(n, kSize - used_);
      std::memset(buffer_ + used_, c, k);
      used_ += k;
      n -= k;
    }
  }
  void flush() {
    if (used_) out_.put(buffer_, used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 16384;
  Out out_;
  std::size_t used_ = 0;
  char buffer_[kSize];
};

template <class Out>
class Writer {
 public:
  Writer(NSJSONWritingOptions options, Out& out)
      : out(out), pretty_(options & NSJSONWritingPrettyPrinted), sorted_(options & NSJSONWritingSortedKeys),
        escapeSlash_(!(options & NSJSONWritingWithoutEscapingSlashes)) {}

  Out& out;
  ErrorRef error;

  bool write(const Value& v, int depth) {
    switch (v.kind()) {
      case Value::Kind::Null:
        put("null");
        return true;
      case Value::Kind::String:
        writeString(*v.string());
        return true;
      case Value::Kind::Number:
        // A number that kept its written text is written as it was (20240601123456789012, 1.10,
        // -0), so that what is read back means what was read.
        if (const std::string_view written = v.writtenNumberText(); isJSONNumberText(written)) {
          out.put(written.data(), written.size());
          return true;
        }
        return writeNumber(*v.number());
      case Value::Kind::Array:
        return writeArray(*v.arrayValues(), depth);
      case Value::Kind::Dictionary:
        return writeDictionary(*v.dictionaryEntries(), depth);
      case Value::Kind::Nil:
        return fail("Invalid type in JSON write (nil)");
      case Value::Kind::Data:
        return fail("Invalid type in JSON write (NSData)");
      case Value::Kind::Date:
        return fail("Invalid type in JSON write (NSDate)");
      case Value::Kind::Object:
        return fail("Invalid type in JSON write (" + v.object()->className() + ")");
    }
    return fail("Invalid type in JSON write");
  }

 private:
  bool pretty_;
  bool sorted_;
  bool escapeSlash_;

  template <std::size_t N>
  void put(const char (&text)[N]) {
    out.put(text, N - 1);
  }

  bool fail(std::string reason) {
    if (!error) error = makeJSONError(reason);
    return false;
  }

  void newline(int depth) {
    out.put('\n');
    out.fill(static_cast<std::size_t>(depth) * 2, ' ');
  }

  bool writeNumber(const Number& n) {
    switch (n.kind()) {
      case Number::Kind::Bool:
        if (n.boolValue())
          put("true");
        else
          put("false");
        return true;
      case Number::Kind::Int:
      case Number::Kind::UInt:
      case Number::Kind::Float:
      case Number::Kind::Double: {
        if (n.isFloatingPoint()) {
          double d = n.doubleValue();
          if (std::isnan(d)) return fail("Invalid number value (NaN) in JSON write");
          if (std::isinf(d)) return fail("Invalid number value (infinite) in JSON write");
        }
        char buf[32];
        out.put(buf, static_cast<std::size_t>(n.toChars(buf, buf + sizeof buf) - buf));
        return true;
      }
    }
    return true;
  }

  // Whether any of the eight bytes at p is a control character, '"', '\\', '/' or not ASCII.
  static bool needsLook(const unsigned char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    std::uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
    return ((w & kHighs) | below | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\')) |
            hasZero(w ^ (kOnes * '/'))) != 0;
  }

  // Strings, arrays and dictionaries live in storage of their own, elsewhere in memory: asked
  // for a few values ahead, it is at hand by the time it is written. A container's elements are
  // one more step away, so they are asked for in a second, nearer step once its storage is in.
  static constexpr std::size_t kAhead = 4;
  static constexpr std::size_t kNear = 2;
  static void prefetch(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::String: __builtin_prefetch(v.string()); break;
      case Value::Kind::Array: __builtin_prefetch(v.arrayValues()); break;
      case Value::Kind::Dictionary: __builtin_prefetch(v.dictionaryEntries()); break;
      default: break;
    }
  }
  static void prefetchElements(const Value& v) {
    if (const auto* a = v.arrayValues()) {
      if (!a->empty()) __builtin_prefetch(a->data());
    } else if (const auto* d = v.dictionaryEntries()) {
      if (!d->empty()) __builtin_prefetch(d->data());
    }
  }
  // The first values of a container have no values before them to be asked for behind.
  template <class Items, class Of>
  static void prefetchFirst(const Items& items, Of valueOf) {
    for (std::size_t i = 0; i < kAhead && i < items.size(); ++i) prefetch(valueOf(items[i]));
  }

  void writeString(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.put('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    const auto* run = p;
    auto flush = [&](const unsigned char* upTo) {
      out.put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upTo - run));
    };
    while (p != end) {
      // Runs of characters written as they are go in one append; eight at a time while none of
      // them needs a look.
      while (end - p >= 8 && !needsLook(p)) p += 8;
      while (p != end && kWriteClass.t[*p] == kWritePlain) ++p;
      if (p == end) break;
      unsigned char c = *p;
      if (c == '/' && !escapeSlash_) {
        ++p;
        continue;
      }
      if (c >= 0x80) {
        int n = utf8SequenceLength(p, end);
        if (n) {
          p += n;
          continue;
        }
        // Text that is not UTF-8 would make the whole document unreadable: mark the byte.
        flush(p);
        put("\xEF\xBF\xBD");
        run = ++p;
        continue;
      }
      flush(p);
      switch (c) {
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        case '/': put("\\/"); break;
        case '\n': put("\\n"); break;
        case '\r': put("\\r"); break;
        case '\t': put("\\t"); break;
        case '\b': put("\\b"); break;
        case '\f': put("\\f"); break;
        default:
          put("\\u00");
          out.put(kHex[c >> 4]);
          out.put(kHex[c & 15]);
      }
      run = ++p;
    }
    flush(p);
    out.put('"');
  }

  bool writeArray(const std::vector<Value>& a, int depth) {
    if (depth >= kMaxDepth) return fail("Too many nested arrays or dictionaries in JSON write");
    out.put('[');
    if (pretty_ && a.empty()) {
      out.put('\n');
      newline(depth);
    }
    prefetchFirst(a, [](const Value& v) -> const Value& { return v; });
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i + kAhead < a.size()) prefetch(a[i + kAhead]);
      if (i + kNear < a.size()) prefetchElements(a[i + kNear]);
      if (i > 0) out.put(',');
      if (pretty_) newline(depth + 1);
      if (!write(a[i], depth + 1)) return false;
    }
    if (pretty_ && !a.empty()) newline(depth);
    out.put(']');
    return true;
  }

  bool writeMember(const Dictionary::Entry& e, bool first, int depth) {
    if (!e.first.isString()) return fail("Invalid (non-string) key in JSON dictionary");
    if (!first) out.put(',');
    if (pretty_) newline(depth + 1);
    writeString(*e.first.string());
    if (pretty_)
      put(" : ");
    else
      out.put(':');
    return write(e.second, depth + 1);
  }

  bool writeDictionary(const std::vector<Dictionary::Entry>& d, int depth) {
    if (depth >= kMaxDepth) return fail("Too many nested arrays or dictionaries in JSON write");
    out.put('{');
    if (pretty_ && d.empty()) {
      out.put('\n');
      newline(depth);
    }
    if (sorted_) {
      std::vector<const Dictionary::Entry*> order;
      order.reserve(d.size());
      for (const auto& e : d) {
        if (!e.first.isString()) return fail("Invalid (non-string) key in JSON dictionary");
        order.push_back(&e);
      }
      std::stable_sort(order.begin(), order.end(),
                       [](const auto* a, const auto* b) { return *a->first.string() < *b->first.string(); });
      bool first = true;
      for (const auto* e : order) {
        if (!writeMember(*e, first, depth)) return false;
        first = false;
      }
    } else {
      prefetchFirst(d, [](const Dictionary::Entry& e) -> const Value& { return e.second; });
      for (std::size_t i = 0; i < d.size(); ++i) {
        if (i + kAhead < d.size()) prefetch(d[i + kAhead].second);
        if (i + kNear < d.size()) prefetchElements(d[i + kNear].second);
        if (!writeMember(d[i], i == 0, depth)) return false;
      }
    }
    if (pretty_ && !d.empty()) newline(depth);
    out.put('}');
    return true;
  }
};

template <class Out>
bool writeJSON(const Value& object, NSJSONWritingOptions options, Out out, ErrorRef* error) {
  if (!(options & NSJSONWritingFragmentsAllowed) && !object.isArray() && !object.isDictionary()) {
    if (error) *error = makeJSONError("Invalid top-level type in JSON write");
    return false;
  }
  if constexpr (std::is_same_v<Out, NoOut>) {
    Writer<NoOut> w(options, out);
    if (w.write(object, 0)) return true;
    if (error) *error = w.error;
    return false;
  } else {
    Buffered<Out> buffered(out);
    Writer<Buffered<Out>> w(options, buffered);
    if (w.write(object, 0)) return true;
    if (error) *error = w.error;
    return false;
  }
}

}  // namespace

Value JSONSerialization::JSONObjectWithData(std::string_view text, NSJSONReadingOptions options, ErrorRef* error) {
  std::size_t bom = 0;
  Encoding enc = detectEncoding(text, bom);
  text.remove_prefix(bom);
  std::string transcoded;
  if (enc != Encoding::UTF8 && (options & JSONReadingUTF8Only)) {
    if (error) *error = makeJSONError("JSON text is not UTF-8");
    return Value();
  }
  if (enc != Encoding::UTF8) {
    std::size_t failAt = 0;
    if (!transcodeToUTF8(text, enc, transcoded, failAt)) {
      if (error) *error = makeJSONError(around("Unable to convert data to string", failAt));
      return Value();
    }
    text = transcoded;
  }
  Reader reader(text, options);
  Value v = reader.parseDocument(options & NSJSONReadingFragmentsAllowed);
  if (reader.error) {
    if (error) *error = reader.error;
    return Value();
  }
  return v;
}

Value JSONSerialization::JSONObjectWithData(const Bytes& data, NSJSONReadingOptions options, ErrorRef* error) {
  return JSONObjectWithData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options, error);
}

Bytes JSONSerialization::dataWithJSONObject(const Value& object, NSJSONWritingOptions options, ErrorRef* error) {
  Bytes data;
  if (!writeJSON(object, options, BytesOut{data}, error)) return Bytes();
  return data;
}

bool JSONSerialization::isValidJSONObject(const Value& object) { return writeJSON(object, 0, NoOut{}, nullptr); }

std::string jsonString(const Value& object, NSJSONWritingOptions options, ErrorRef* error) {
  std::string text;
  if (!writeJSON(object, options, StringOut{text}, error)) return std::string();
  return text;
}

}  // namespace ns
