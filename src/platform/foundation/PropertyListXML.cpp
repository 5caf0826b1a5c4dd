// The XML property-list form: written exactly as the platform writes it (tab indentation,
// <dict/> and <array/> when empty, base64 data lines), read leniently (comments, CDATA,
// character references, a missing <plist> wrapper) but never past the end of the input.
#include <cstdio>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/Utf16.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/PropertyListCodec.h"

namespace ns::plist {
namespace {

// ---------------------------------------------------------------------------------------------
// Writer

void appendXMLEscaped(std::string& out, const std::string& s) {
  // Only the three markup characters are replaced by entities; apostrophes and quotes pass through
  // because the writer never puts text inside an attribute.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A carriage return would come back as a line feed, and other control characters may
      // not appear as themselves in XML: both go as character references.
      case '\t':
      // Tab and line feed survive reading unchanged, so they are written as themselves.
      case '\n': out += c; break;
      default:
        // Bytes from 0x80 up are the parts of multi-byte UTF-8 sequences and are copied untouched;
        // only C0 controls and DEL become references.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char ref[8];
          // The longest reference is "&#x1F;" plus its terminator, seven bytes, which fits the
          // buffer; a carriage return (0x0D) becomes "&#xD;".
          std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += ref;
        } else {
          out += c;
        }
    }
  }
}

// Writes one value and its closing newline, with its opening tag indented by `indent` tabs;
// containers recurse one level deeper, and the recursion depth stays within what
// validatePropertyList allowed.
void writeValue(std::string& out, const Value& v, int indent) {
  auto tabs = [&](int n) { out.append(static_cast<std::size_t>(n), '\t'); };
  tabs(indent);
  switch (v.kind()) {
    case Value::Kind::String:
      out += "<string>";
      appendXMLEscaped(out, *v.string());
      out += "</string>\n";
      return;
    case Value::Kind::Number: {
      const Number& n = *v.number();
      if (n.isBool()) {
        // Booleans are checked before the floating-point and integer cases, so a boolean Number is
        // written as <true/> or <false/>.
        out += n.boolValue() ? "<true/>\n" : "<false/>\n";
      } else if (n.isFloatingPoint()) {
        double d = n.doubleValue();
        out += "<real>";
        // NaN and the infinities use words that parseReal accepts, so they read back as the same
        // value.
        if (std::isnan(d)) out += "nan";
        else if (std::isinf(d)) out += d > 0 ? "+infinity" : "-infinity";
        else out += n.stringValue();
        out += "</real>\n";
      } else {
        out += "<integer>" + n.stringValue() + "</integer>\n";
      }
      return;
    }
    case Value::Kind::Date:
      out += "<date>" + dateText(*v.dateValue()) + "</date>\n";
      return;
    case Value::Kind::Data: {
      out += "<data>\n";
      std::string b64 = base64Encoded(*v.bytes());
      // The platform wraps the base64 text into indented lines of at most 76 columns.
      std::size_t width = std::max<std::size_t>(16, 76 - std::min<std::size_t>(76, static_cast<std::size_t>(indent) * 8));
      // Rounding down to a multiple of 4 keeps each line a whole number of base64 quanta; for
      // example 60 stays 60 and 18 would become 16.
      width -= width % 4;
      for (std::size_t i = 0; i < b64.size(); i += width) {
        tabs(indent);
        // The last line may be shorter, since append clamps the count at the end of the string.
        out.append(b64, i, width);
        out += '\n';
      }
      tabs(indent);
      out += "</data>\n";
      return;
    }
    case Value::Kind::Array: {
      Array a = *v.array();
      // Empty containers use the self-closing form, matching what the reader accepts as `empty`.
      if (a.empty()) {
        out += "<array/>\n";
        return;
      }
      out += "<array>\n";
      for (const Value& item : a) writeValue(out, item, indent + 1);
      tabs(indent);
      out += "</array>\n";
      return;
    }
    case Value::Kind::Dictionary: {
      Dictionary d = *v.dictionary();
      if (d.empty()) {
        out += "<dict/>\n";
        return;
      }
      out += "<dict>\n";
      for (const auto& [key, value] : d) {
        tabs(indent + 1);
        out += "<key>";
        // Keys are escaped like strings; the key Value is assumed to hold a string, which
        // validation requires of dictionary keys.
        appendXMLEscaped(out, *key.string());
        out += "</key>\n";
        writeValue(out, value, indent + 1);
      }
      tabs(indent);
      out += "</dict>\n";
      return;
    }
    default:
      return;  // refused by validation before writing
  }
}

// ---------------------------------------------------------------------------------------------
// Reader

class XMLReader {
 public:
  XMLReader(std::string_view text, bool mutableContainers, const PropertyListBudget& budget)
      : s_(text), mutable_(mutableContainers), meter_(budget) {}

  // Holds the first failure; fail and charge never overwrite it, so later errors during unwinding
  // do not replace the original cause.
  ErrorRef error;

  Value parseDocument() {
    // Skips a leading UTF-8 byte-order mark.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;
    if (!skipMisc()) return Value();
    if (p_ >= s_.size()) return fail("Encountered unexpected EOF");
    if (s_[p_] != '<') return failLine("Encountered unexpected character " + std::string(1, s_[p_]));
    std::string_view name;
    bool empty = false;
    if (!readOpenTag(name, empty)) return Value();
    Value result;
    if (name == "plist") {
      if (empty) return failLine("Encountered empty plist tag");
      if (!skipMisc()) return Value();
      // An open tag immediately followed by its close tag is refused like <plist/>.
      if (atClose("plist")) return failLine("Encountered empty plist tag");
      std::string_view inner;
      bool innerEmpty = false;
      if (p_ >= s_.size()) return fail("Encountered unexpected EOF");
      if (!readOpenTag(inner, innerEmpty)) return Value();
      // The top-level value is at depth 0, so a top-level container is checked against kMaxDepth
      // as depth 0.
      result = parseValue(inner, innerEmpty, 0);
      if (error) return Value();
      if (!skipMisc()) return Value();
      // Exactly one value may sit inside <plist>; a second element lands here.
      if (!atClose("plist")) return failLine("Expected </plist>, found more content");
      consumeClose("plist");
    } else {
      // A bare top-level element without the <plist> wrapper.
      result = parseValue(name, empty, 0);
      if (error) return Value();
    }
    if (!skipMisc()) return Value();
    // After the last close tag, only whitespace, comments, processing instructions or a DOCTYPE
    // may follow.
    if (p_ != s_.size()) return failLine("Junk after close tag");
    return result;
  }

 private:
  std::string_view s_;
  std::size_t p_ = 0;
  bool mutable_;
  // What the document made so far: a small element such as <true/> takes far more room as a
  // value than as text, so the count, not the length of the text, bounds the memory a document
  // can take. Text and data are held to the same budget as in the binary form.
  PropertyListMeter meter_;

  // The meter decides whether the running totals still fit the budget; its reason is folded into a
  // corrupt-data error.
  bool charge(PropertyListMeter::Cost cost) {
    std::string reason;
    if (meter_.charge(cost, &reason)) return true;
    if (!error) error = corruptError("Property list has " + reason);
    return false;
  }
  // Charges one made value and no bytes; every element, keys included, costs one.
  bool count() { return charge({1, 0}); }

  // Scans from the start of the input on each call, so it is used only when building an error
  // message.
  int line() const { return 1 + static_cast<int>(std::count(s_.begin(), s_.begin() + std::min(p_, s_.size()), '\n')); }

  Value fail(const std::string& reason) {
    if (!error) error = corruptError(reason);
    return Value();
  }
  Value failLine(const std::string& reason) { return fail(reason + " on line " + std::to_string(line())); }

  bool startsWith(std::string_view prefix) const { return s_.substr(p_, prefix.size()) == prefix; }

  void skipSpace() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }

  // Skips to just after `terminator`; false (error set) when it never comes.
  bool skipPast(std::string_view terminator, const char* what) {
    // Searches the rest of the input, so a terminator anywhere later ends the construct; an
    // unterminated one fails instead of running past the end.
    std::size_t at = s_.find(terminator, p_);
    if (at == std::string_view::npos) {
      fail(std::string("Encountered unexpected EOF while parsing ") + what);
      return false;
    }
    p_ = at + terminator.size();
    return true;
  }

  // Whitespace, comments, processing instructions and the document type declaration.
  bool skipMisc() {
    for (;;) {
      skipSpace();
      if (startsWith("<!--")) {
        if (!skipPast("-->", "a comment")) return false;
      } else if (startsWith("<?")) {
        if (!skipPast("?>", "a processing instruction")) return false;
      } else if (startsWith("<!DOCTYPE")) {
        // The declaration may hold an internal subset in brackets.
        int brackets = 0;
        // Starts just after the nine characters of "<!DOCTYPE"; a '>' inside the bracketed subset
        // does not end the declaration.
        for (p_ += 9;; ++p_) {
          if (p_ >= s_.size()) {
            fail("Encountered unexpected EOF while parsing the DOCTYPE");
            return false;
          }
          char c = s_[p_];
          if (c == '[') ++brackets;
          else if (c == ']') --brackets;
          else if (c == '>' && brackets <= 0) {
            ++p_;
            break;
          }
        }
      } else {
        return true;
      }
    }
  }

  // At '<': reads the element name and its attributes, up to '>' or "/>".
  bool readOpenTag(std::string_view& name, bool& empty) {
    // The caller has already checked that p_ is at '<'.
    ++p_;
    std::size_t start = p_;
    // The name stops at '/', so in "<true/>" the name is "true" and the slash is found by the
    // attribute scan.
    while (p_ < s_.size() && s_[p_] != '>' && s_[p_] != '/' && s_[p_] != ' ' && s_[p_] != '\t' && s_[p_] != '\n' &&
           s_[p_] != '\r')
      ++p_;
    name = s_.substr(start, p_ - start);
    if (name.empty()) {
      failLine("Encountered malformed tag");
      return false;
    }
    // Tracks quoting so a '>' or '/' inside an attribute value does not end the tag.
    char quote = 0;
    for (; p_ < s_.size(); ++p_) {
      char c = s_[p_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        // "<dict/>" sets empty; "<dict>" does not, and the caller must then find </dict>.
        empty = p_ > start && s_[p_ - 1] == '/';
        ++p_;
        return true;
      } else if (c == '<') {
        // An unquoted '<' means the tag was never closed, so reading stops here rather than
        // swallowing the next element.
        break;
      }
    }
    failLine("Encountered malformed tag <" + std::string(name) + ">");
    return false;
  }

  bool atClose(std::string_view name) const {
    // The name must be followed, after optional whitespace, by '>': "</plistx>" is not a close of
    // "plist".
    if (!startsWith("</") || s_.substr(p_ + 2, name.size()) != name) return false;
    std::size_t q = p_ + 2 + name.size();
    while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t' || s_[q] == '\n' || s_[q] == '\r')) ++q;
    return q < s_.size() && s_[q] == '>';
  }
  void consumeClose(std::string_view name) {
    // Called only after atClose returned true, so the search always finds the '>'.
    p_ = s_.find('>', p_ + 2 + name.size()) + 1;
  }

  bool appendReference(std::string& out) {
    std::size_t semi = s_.find(';', p_);
    // p_ is at '&'; more than 12 characters to the ';' is refused, which still fits "&#x10FFFF;"
    // (9).
    if (semi == std::string_view::npos || semi - p_ > 12) {
      failLine("Encountered unknown ampersand-escape sequence");
      return false;
    }
    std::string_view ref = s_.substr(p_ + 1, semi - p_ - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
      bool hex = ref[1] == 'x' || ref[1] == 'X';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      // A value too large for 32 bits makes from_chars report an error, which is refused below
      // like any other bad reference.
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
          cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        failLine("Encountered unparsable character reference");
        return false;
      }
      appendUTF8(out, static_cast<char32_t>(cp));
    } else {
      failLine("Encountered unknown ampersand-escape sequence");
      return false;
    }
    p_ = semi + 1;
    return true;
  }

  // The character content of <name> up to its closing tag, entities decoded.
  bool readText(std::string_view name, std::string& out) {
    for (;;) {
      // Plain text is copied in runs between markup and entity starts, rather than one byte at a
      // time.
      std::size_t stop = s_.find_first_of("<&", p_);
      if (stop == std::string_view::npos) {
        p_ = s_.size();
        fail("Encountered unexpected EOF");
        return false;
      }
      out.append(s_.data() + p_, stop - p_);
      p_ = stop;
      if (s_[p_] == '&') {
        if (!appendReference(out)) return false;
      } else if (startsWith("<![CDATA[")) {
        // CDATA content is copied verbatim, with no entity decoding, up to the first "]]>".
        p_ += 9;
        std::size_t end = s_.find("]]>", p_);
        if (end == std::string_view::npos) {
          fail("Encountered unexpected EOF while parsing CDATA");
          return false;
        }
        out.append(s_.data() + p_, end - p_);
        p_ = end + 3;
      } else if (startsWith("<!--")) {
        if (!skipPast("-->", "a comment")) return false;
      } else if (atClose(name)) {
        consumeClose(name);
        // The check runs on the decoded text, so raw bytes from the input are validated, while
        // references always add valid UTF-8.
        if (!isValidUTF8(out)) {
          failLine("Encountered text that is not UTF-8");
          return false;
        }
        return true;
      } else {
        // Elements cannot nest inside text elements; any '<' other than CDATA, a comment or the
        // matching close is an error.
        failLine("Encountered unexpected element inside <" + std::string(name) + ">");
        return false;
      }
    }
  }

  // <true/> or <true></true>.
  bool expectEmptyContent(std::string_view name, bool empty) {
    // Only whitespace may sit between the open and close tags; a comment there is refused.
    if (empty) return true;
    skipSpace();
    if (!atClose(name)) {
      failLine("Encountered non-empty <" + std::string(name) + ">");
      return false;
    }
    consumeClose(name);
    return true;
  }

  Value parseValue(std::string_view name, bool empty, int depth) {
    // The element is counted before its content is read, so a deep or wide document is refused as
    // soon as the count runs over.
    if (!count()) return Value();
    if (name == "dict") return parseDict(empty, depth);
    if (name == "array") return parseArray(empty, depth);
    // A <key> met outside a dictionary reads as a plain string.
    if (name == "string" || name == "key") {
      std::string text;
      if (!empty && !readText(name, text)) return Value();
      // String bytes are charged after decoding, so "&amp;" costs one byte, not five.
      if (!charge({0, text.size()})) return Value();
      return Value(std::move(text));
    }
    if (name == "true" || name == "false") {
      if (!expectEmptyContent(name, empty)) return Value();
      return Value(name == "true");
    }
    std::string text;
    if (!empty && !readText(name, text)) return Value();
    // Number and date text is not charged by length; only the element count applies to them.
    if (name == "integer") return parseInteger(text);
    if (name == "real") return parseReal(text);
    if (name == "date") {
      double seconds;
      if (!parseDateText(trim(text), &seconds)) return failLine("Could not interpret <date>");
      return Value::date(seconds);
    }
    if (name == "data") {
      Bytes bytes;
      auto decoded = base64Decoded(text);
      if (!decoded) return failLine("Could not interpret <data>");
      // The decoded length is charged, not the base64 text length.
      if (!charge({0, decoded->size()})) return Value();
      bytes = std::move(*decoded);
      return Value::data(std::move(bytes));
    }
    return failLine("Encountered unknown tag " + std::string(name));
  }

  static std::string_view trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
      t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
      t.remove_suffix(1);
    return t;
  }

  Value parseInteger(std::string_view text) {
    std::string_view t = trim(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
      negative = t[0] == '-';
      t.remove_prefix(1);
    }
    int base = 10;
    // Requiring more than two characters means a bare "0x" stays decimal, and then fails because
    // from_chars stops at the 'x'.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      base = 16;
      t.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
      return failLine("Encountered misformatted integer");
    if (!negative) {
      // Magnitudes above INT64_MAX are kept as unsigned, so "18446744073709551615" reads back
      // instead of failing.
      if (magnitude <= static_cast<std::uint64_t>(INT64_MAX)) return Value(Number::fromInt(static_cast<std::int64_t>(magnitude)));
      return Value(Number::fromUInt(magnitude));
    }
    // A negative magnitude may reach 2^63: "-9223372036854775808" passes, and the unsigned
    // subtraction below wraps to exactly INT64_MIN.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return failLine("Encountered misformatted integer");
    return Value(Number::fromInt(static_cast<std::int64_t>(0 - magnitude)));
  }

  Value parseReal(std::string_view text) {
    std::string_view t = trim(text);
    std::string lower(t);
    // ASCII-only lowercasing, so "NaN", "+Infinity" and "-INF" all match below.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower == "nan") return Value(std::nan(""));
    if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
      return Value(std::numeric_limits<double>::infinity());
    if (lower == "-inf" || lower == "-infinity") return Value(-std::numeric_limits<double>::infinity());
    // from_chars does not accept a leading '+', so it is stripped here after the special words
    // have been tried.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    double d = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    // Text that overflows or underflows a double is accepted rather than refused; only malformed
    // or partially consumed text fails.
    if (t.empty() || r.ptr != t.data() + t.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
      return failLine("Encountered misformatted real");
    return Value(d);
  }

  bool enter(int depth) {
    // With the top-level container at depth 0, at most 512 containers can nest; this also bounds
    // the parser's recursion.
    if (depth >= kMaxDepth) {
      failLine("Too many nested arrays or dictionaries");
      return false;
    }
    return true;
  }

  Value parseArray(bool empty, int depth) {
    if (!enter(depth)) return Value();
    std::vector<Value> items;
    if (!empty) {
      for (;;) {
        if (!skipMisc()) return Value();
        if (p_ >= s_.size()) return fail("Encountered unexpected EOF while parsing <array>");
        if (atClose("array")) {
          consumeClose("array");
          break;
        }
        if (s_[p_] != '<') return failLine("Encountered unexpected character " + std::string(1, s_[p_]));
        std::string_view name;
        bool itemEmpty = false;
        if (!readOpenTag(name, itemEmpty)) return Value();
        Value item = parseValue(name, itemEmpty, depth + 1);
        if (error) return Value();
        items.push_back(std::move(item));
      }
    }
    // Arrays take mutability as a constructor flag, while dictionaries are frozen after they are
    // filled.
    return Value(Array(std::move(items), mutable_));
  }

  Value parseDict(bool empty, int depth) {
    if (!enter(depth)) return Value();
    Dictionary dict;
    if (!empty) {
      for (;;) {
        if (!skipMisc()) return Value();
        if (p_ >= s_.size()) return fail("Encountered unexpected EOF while parsing <dict>");
        if (atClose("dict")) {
          consumeClose("dict");
          break;
        }
        if (s_[p_] != '<') return failLine("Encountered unexpected character " + std::string(1, s_[p_]));
        std::string_view name;
        bool keyEmpty = false;
        if (!readOpenTag(name, keyEmpty)) return Value();
        // A dictionary holds only key/value pairs, so any element in key position other than <key>
        // is an error.
        if (name != "key") return failLine("Found non-key inside <dict>");
        // A key is counted and charged like a string value, matching the binary reader's cost.
        if (!count()) return Value();
        std::string key;
        if (!keyEmpty && !readText("key", key)) return Value();
        if (!charge({0, key.size()})) return Value();
        if (!skipMisc()) return Value();
        if (p_ >= s_.size()) return fail("Encountered unexpected EOF while parsing <dict>");
        // A key directly followed by </dict> or by stray text has no value.
        if (atClose("dict") || s_[p_] != '<') return failLine("Value missing for key inside <dict>");
        bool valueEmpty = false;
        if (!readOpenTag(name, valueEmpty)) return Value();
        Value value = parseValue(name, valueEmpty, depth + 1);
        if (error) return Value();
        // setObject takes the value first and the key second.
        dict.setObject(value, Value(std::move(key)));
      }
    }
    if (!mutable_) freeze(dict);
    return Value(dict);
  }
};

}  // namespace

std::string writeXML(const Value& v) {
  // The prolog, DOCTYPE and version attribute are fixed text, so equal values produce
  // byte-identical documents.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  writeValue(out, v, 0);
  out += "</plist>\n";
  return out;
}

// On failure the result is a null Value, and *error is set only when the caller passed a pointer.
Value readXML(std::string_view text, bool mutableContainers, const PropertyListBudget& budget, ErrorRef* error) {
  XMLReader reader(text, mutableContainers, budget);
  Value v = reader.parseDocument();
  if (reader.error) {
    if (error) *error = reader.error;
    return Value();
  }
  return v;
}

}  // namespace ns::plist
