/*
 * Converts text between UTF-8 and a fixed list of legacy encodings through iconv, builds the
 * character sets that decide what may stay unescaped, and percent-escapes or unescapes text with
 * them. The escaping calls walk the text one UTF-8 scalar at a time with nextScalar, copy a
 * scalar's bytes unchanged when it is allowed, and otherwise write each byte as "%XX"; the legacy
 * calls first turn that scalar into the chosen encoding with encodeText. Unescaping turns escapes
 * back into raw bytes, then validates or decodes them. Each escaping and unescaping call returns
 * nullopt instead of a partial result when its input fails.
 */
#include "platform/foundation/PercentEncoding.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/Utf16.h"
#include "platform/core/Utf8.h"

namespace ns {

namespace {

// Maps a platform encoding number to an iconv name; the CF-only entries carry the same 0x80000000
// mark that CFStringConvertEncodingToNSStringEncoding adds, so "gbk" from
// encodingForIANACharSetName comes back here as "GBK". Unknown numbers give nullptr, which the
// callers turn into nullopt.
const char* iconvName(StringEncoding encoding) {
  switch (encoding) {
    case NSASCIIStringEncoding: return "ASCII";
    case NSUTF8StringEncoding: return "UTF-8";
    case NSISOLatin1StringEncoding: return "ISO-8859-1";
    case NSShiftJISStringEncoding: return "CP932";
    case NSISOLatin2StringEncoding: return "ISO-8859-2";
    case NSWindowsCP1252StringEncoding: return "CP1252";
    case 0x80000000UL | kCFStringEncodingGBK_95: return "GBK";
    case 0x80000000UL | kCFStringEncodingGB_18030_2000: return "GB18030";
    case 0x80000000UL | kCFStringEncodingBig5: return "BIG5";
    default: return nullptr;
  }
}

// An empty input skips the loop and yields an empty string. The descriptor is closed on every path
// after iconv_open succeeds.
std::optional<std::string> convert(std::string_view in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // Four output bytes per input byte plus slack covers most conversions at once; E2BIG below grows
  // the buffer when it does not.
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  bool ok = true;
  while (srcLeft > 0) {
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        // The offset is taken before the resize because resizing may move the buffer and make dst
        // dangle; dst is rebuilt from the new data().
        size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = out.size() - used;
        continue;
      }
      ok = false;  // EILSEQ / EINVAL: not representable or truncated input
      break;
    }
  }
  size_t used = static_cast<size_t>(dst - out.data());
  iconv_close(cd);
  if (!ok) return std::nullopt;
  // The buffer was sized generously, so it is cut back to the bytes iconv actually wrote.
  out.resize(used);
  return out;
}

// Characters that may stand in a URL as they are, in the legacy escaping calls.
constexpr std::string_view kURLLegal = "!$&'()*+,-./:;=?@_~#";

bool isAsciiAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

locale_t utf8Locale() {
  // A function-local static is created once, even with concurrent callers; when the locale is not
  // available it is null and isUnicodeAlnum then treats every non-ASCII scalar outside the listed
  // mark ranges as not alphanumeric.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

bool isUnicodeAlnum(char32_t c) {
  // Combining marks belong to the platform's alphanumerics (letters, marks, digits).
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F))
    return true;
  locale_t loc = utf8Locale();
  if (!loc) return false;
  return iswalnum_l(static_cast<wint_t>(c), loc) != 0;
}

const char kHex[] = "0123456789ABCDEF";

// Upper-case hex, high nibble first: byte 0xC3 becomes "%C3".
void appendEscaped(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes other than '%' are copied unchanged, non-ASCII included. Either case of hex digit is
// accepted, so "%2f" and "%2F" both give '/'; a lone "%" at the end, "%4" or "%%" returns nullopt.
// The result may be any bytes; callers decide whether it is valid text.
std::optional<std::string> unescapeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // For "%41" (size 3) at i = 0 the test is 2 >= 3, false, so both digits exist; for "%4" it is
    // 2 >= 2 and the call fails.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]);
    int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace

// On malformed input the index is left at the bad byte. At the end of the text it returns false
// with malformed false, so a caller looping while i < size can read any false as malformed input.
bool nextScalar(std::string_view s, std::size_t& i, char32_t& cp, bool& malformed) {
  malformed = false;
  if (i >= s.size()) return false;
  utf8::Step step = utf8::decodeAt(s, i);
  if (!step.valid) {
    malformed = true;
    return false;
  }
  cp = step.codePoint;
  i += step.length;
  return true;
}

// Four CF numbers map to their platform counterparts; any other number is kept but marked with
// 0x80000000, the form iconvName expects for GBK, GB18030 and Big5.
StringEncoding CFStringConvertEncodingToNSStringEncoding(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingUTF8: return NSUTF8StringEncoding;
    case 0x0600: return NSASCIIStringEncoding;
    case 0x0201: return NSISOLatin1StringEncoding;
    case 0x0500: return NSWindowsCP1252StringEncoding;
    case 0x0202: return NSISOLatin2StringEncoding;
    default: return 0x80000000UL | encoding;
  }
}

StringEncoding encodingForIANACharSetName(std::string_view name) {
  std::string n(name);
  // Only ASCII letters are lower-cased, so "UTF-8" and "utf-8" match alike; "gb2312" and "cp936"
  // are read as GBK, and an unknown name gives 0.
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (n == "utf-8" || n == "utf8") return NSUTF8StringEncoding;
  if (n == "us-ascii" || n == "ascii") return NSASCIIStringEncoding;
  if (n == "iso-8859-1" || n == "latin1" || n == "iso_8859-1") return NSISOLatin1StringEncoding;
  if (n == "iso-8859-2") return NSISOLatin2StringEncoding;
  if (n == "windows-1252" || n == "cp1252") return NSWindowsCP1252StringEncoding;
  if (n == "shift_jis" || n == "shift-jis" || n == "sjis") return NSShiftJISStringEncoding;
  if (n == "gbk" || n == "gb2312" || n == "cp936") return CFStringConvertEncodingToNSStringEncoding(kCFStringEncodingGBK_95);
  if (n == "gb18030") return CFStringConvertEncodingToNSStringEncoding(kCFStringEncodingGB_18030_2000);
  if (n == "big5") return CFStringConvertEncodingToNSStringEncoding(kCFStringEncodingBig5);
  return 0;
}

std::optional<std::string> encodeText(std::string_view utf8, StringEncoding encoding) {
  // Validation comes first so the UTF-8 target, which skips iconv, still never returns malformed
  // bytes.
  if (!isValidUTF8(utf8)) return std::nullopt;
  if (encoding == NSUTF8StringEncoding) return std::string(utf8);
  const char* name = iconvName(encoding);
  if (!name) return std::nullopt;
  return convert(utf8, "UTF-8", name);
}

std::optional<std::string> decodeText(std::string_view bytes, StringEncoding encoding) {
  // UTF-8 input is only validated, not passed through iconv.
  if (encoding == NSUTF8StringEncoding) {
    if (!isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  const char* name = iconvName(encoding);
  if (!name) return std::nullopt;
  return convert(bytes, name, "UTF-8");
}

// --- CharacterSet -------------------------------------------------------------------------------

namespace {
CharacterSet makeAsciiSet(std::string_view members) { return CharacterSet::characterSetWithCharactersInString(members); }
constexpr std::string_view kAlnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
std::string withAlnum(std::string_view extra) { return std::string(kAlnum) + std::string(extra); }
}  // namespace

CharacterSet CharacterSet::characterSetWithCharactersInString(std::string_view utf8) {
  CharacterSet set;
  std::u32string extra;
  std::size_t i = 0;
  char32_t cp;
  bool bad;
  // Decoding stops at the first malformed byte; the members read before it are kept and the rest
  // is ignored. ASCII goes to the bit table, everything else into the explicit list.
  while (nextScalar(utf8, i, cp, bad)) {
    if (cp < 128)
      set.ascii_.set(cp);
    else
      extra.push_back(cp);
  }
  if (!extra.empty()) set.extra_ = std::make_shared<const std::u32string>(std::move(extra));
  return set;
}

const CharacterSet& CharacterSet::URLUserAllowedCharacterSet() {
  // The user and password sets are identical, as are the query and fragment sets below.
  static const CharacterSet& s = *new CharacterSet(makeAsciiSet(withAlnum("-._~!$&'()*+,;=")));  // never destroyed: any thread
  return s;
}
const CharacterSet& CharacterSet::URLPasswordAllowedCharacterSet() {
  static const CharacterSet& s = *new CharacterSet(makeAsciiSet(withAlnum("-._~!$&'()*+,;=")));  // never destroyed: any thread
  return s;
}
const CharacterSet& CharacterSet::URLHostAllowedCharacterSet() {
  static const CharacterSet& s = *new CharacterSet(makeAsciiSet(withAlnum("-._~!$&'()*+,;=:[]")));  // never destroyed: any thread
  return s;
}
const CharacterSet& CharacterSet::URLPathAllowedCharacterSet() {
  static const CharacterSet& s = *new CharacterSet(makeAsciiSet(withAlnum("-._~!$&'()*+,=:@/")));  // never destroyed: any thread
  return s;
}
const CharacterSet& CharacterSet::URLQueryAllowedCharacterSet() {
  static const CharacterSet& s = *new CharacterSet(makeAsciiSet(withAlnum("-._~!$&'()*+,;=:@/?")));  // never destroyed: any thread
  return s;
}
const CharacterSet& CharacterSet::URLFragmentAllowedCharacterSet() {
  static const CharacterSet& s = *new CharacterSet(makeAsciiSet(withAlnum("-._~!$&'()*+,;=:@/?")));  // never destroyed: any thread
  return s;
}
const CharacterSet& CharacterSet::alphanumericCharacterSet() {
  static const CharacterSet& s = *new CharacterSet([] {  // never destroyed: any thread
    CharacterSet set = makeAsciiSet(kAlnum);
    // Only non-ASCII scalars reach beyond_; ASCII alphanumerics come from the bit table.
    set.beyond_ = isUnicodeAlnum;
    return set;
  }());
  return s;
}

// Non-ASCII membership is the predicate or the explicit list. Inversion flips the final answer: in
// the inverse of the set "a", 'a' tests true in the table, then true != true gives false.
bool CharacterSet::characterIsMember(char32_t c) const {
  bool in;
  if (c < 128)
    in = ascii_.test(c);
  else
    in = (beyond_ && beyond_(c)) || (extra_ && extra_->find(c) != std::u32string::npos);
  return in != inverted_;
}

CharacterSet CharacterSet::invertedSet() const {
  // Copies share the immutable extra_ list and the predicate, so inverting costs no rebuild.
  CharacterSet s = *this;
  s.inverted_ = !inverted_;
  return s;
}

// The ASCII table is computed through characterIsMember, so an inverted operand is flattened into
// plain bits; above ASCII the closure keeps copies of both operands and asks each. The result is
// never itself inverted.
CharacterSet CharacterSet::unionWith(const CharacterSet& other) const {
  CharacterSet a = *this, b = other;
  CharacterSet s;
  for (char32_t c = 0; c < 128; ++c)
    if (a.characterIsMember(c) || b.characterIsMember(c)) s.ascii_.set(c);
  s.beyond_ = [a, b](char32_t c) { return a.characterIsMember(c) || b.characterIsMember(c); };
  return s;
}

// Same flattening as unionWith: the ASCII bits of base minus removed, and a closure asking both
// copies for the rest.
CharacterSet CharacterSet::removingCharactersInString(std::string_view utf8) const {
  CharacterSet base = *this;
  CharacterSet removed = characterSetWithCharactersInString(utf8);
  CharacterSet s;
  for (char32_t c = 0; c < 128; ++c)
    if (base.characterIsMember(c) && !removed.characterIsMember(c)) s.ascii_.set(c);
  s.beyond_ = [base, removed](char32_t c) { return base.characterIsMember(c) && !removed.characterIsMember(c); };
  return s;
}

CharacterSet CharacterSet::addingCharactersInString(std::string_view utf8) const {
  return unionWith(characterSetWithCharactersInString(utf8));
}

// --- escaping -----------------------------------------------------------------------------------

std::optional<std::string> stringByAddingPercentEncodingWithAllowedCharacters(std::string_view text,
                                                                              const CharacterSet& allowed) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t cp;
    bool bad;
    // i is below the size here, so false means a malformed byte and the whole call fails.
    if (!nextScalar(text, i, cp, bad)) return std::nullopt;
    if (allowed.characterIsMember(cp)) {
      // Allowed scalars keep their original UTF-8 bytes; with the query set, "a b" becomes "a%20b"
      // and "é" becomes "%C3%A9".
      out.append(text.substr(start, i - start));
    } else {
      for (std::size_t k = start; k < i; ++k) appendEscaped(out, static_cast<unsigned char>(text[k]));
    }
  }
  return out;
}

std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text) {
  auto bytes = unescapeBytes(text);
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string> CFURLCreateStringByAddingPercentEscapes(std::string_view text,
                                                                   std::string_view leaveUnescaped,
                                                                   std::string_view toEscape, StringEncoding encoding) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t cp;
    bool bad;
    if (!nextScalar(text, i, cp, bad)) return std::nullopt;
    std::string_view ch = text.substr(start, i - start);
    bool escape;
    // For ASCII the escape list wins over the keep list: with toEscape "/" a '/' becomes "%2F"
    // even when leaveUnescaped also holds it.
    if (cp < 128) {
      char c = static_cast<char>(cp);
      bool legal = isAsciiAlnum(cp) || kURLLegal.find(c) != std::string_view::npos;
      escape = (!legal && leaveUnescaped.find(c) == std::string_view::npos) ||
               toEscape.find(c) != std::string_view::npos;
    } else {
      // Non-ASCII scalars are escaped unless their UTF-8 bytes occur somewhere in leaveUnescaped;
      // toEscape is not consulted for them.
      escape = leaveUnescaped.find(ch) == std::string_view::npos;
    }
    if (!escape) {
      out.append(ch);
      continue;
    }
    // Each escaped scalar is converted on its own, so in ISO-8859-1 "é" becomes the single escape
    // "%E9"; a scalar the encoding cannot hold fails the whole call.
    auto encoded = encodeText(ch, encoding);
    if (!encoded) return std::nullopt;
    for (unsigned char b : *encoded) appendEscaped(out, b);
  }
  return out;
}

std::optional<std::string> stringByAddingPercentEscapesUsingEncoding(std::string_view text, StringEncoding encoding) {
  return CFURLCreateStringByAddingPercentEscapes(text, "", "", encoding);
}

std::optional<std::string> stringByReplacingPercentEscapesUsingEncoding(std::string_view text,
                                                                        StringEncoding encoding) {
  // Unlike stringByRemovingPercentEncoding, the bytes are read in the given encoding; for UTF-8
  // decodeText only validates them.
  auto bytes = unescapeBytes(text);
  if (!bytes) return std::nullopt;
  return decodeText(*bytes, encoding);
}

}  // namespace ns
