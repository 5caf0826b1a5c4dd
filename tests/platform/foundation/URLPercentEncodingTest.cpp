/*
 * Checks the percent-encoding helpers against fixed expected outputs. The cases cover which
 * printable ASCII characters each URL component set keeps, escaping with an allowed set, and
 * decoding of escapes. They also cover the encoding-based legacy escape calls including GB 18030,
 * IANA charset name lookup, and whether an escaped raw link then parses as a URL. Small helpers
 * turn an empty optional into "<nil>" and list the characters a set keeps, so failures print as
 * readable strings.
 */
#include <gtest/gtest.h>

#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"

using namespace ns;

namespace {
// Gives "<nil>" for an empty optional, so EXPECT_EQ compares and prints both outcomes as plain
// strings.
std::string opt(const std::optional<std::string>& s) { return s ? *s : "<nil>"; }
// Every printable ASCII character from space (0x20) through 0x7E, 95 in all, built once before the
// tests run.
const std::string kAllAscii = [] {
  std::string s;
  for (int c = 0x20; c < 0x7F; ++c) s.push_back(static_cast<char>(c));
  return s;
}();
// The characters of kAllAscii that a set leaves unescaped.
std::string keptBy(const CharacterSet& set) {
  std::string kept;
  for (char c : kAllAscii)
    if (set.characterIsMember(static_cast<unsigned char>(c))) kept.push_back(c);
  return kept;
}
}  // namespace

TEST(PercentEncoding, URLComponentSetsMatchThePlatform) {
  const std::string alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The expected lists are written by hand in any order, and sorting them matches the ascending
  // order keptBy produces.
  auto sorted = [](std::string s) {
    std::sort(s.begin(), s.end());
    return s;
  };
  EXPECT_EQ(keptBy(CharacterSet::URLQueryAllowedCharacterSet()), sorted(alnum + "!$&'()*+,-./:;=?@_~"));
  EXPECT_EQ(keptBy(CharacterSet::URLFragmentAllowedCharacterSet()), sorted(alnum + "!$&'()*+,-./:;=?@_~"));
  EXPECT_EQ(keptBy(CharacterSet::URLPathAllowedCharacterSet()), sorted(alnum + "!$&'()*+,-./:=@_~"));
  EXPECT_EQ(keptBy(CharacterSet::URLHostAllowedCharacterSet()), sorted(alnum + "!$&'()*+,-.:;=[]_~"));
  EXPECT_EQ(keptBy(CharacterSet::URLUserAllowedCharacterSet()), sorted(alnum + "!$&'()*+,-.;=_~"));
  EXPECT_EQ(keptBy(CharacterSet::URLPasswordAllowedCharacterSet()), sorted(alnum + "!$&'()*+,-.;=_~"));
  // The 62 ASCII letters and digits are already in ascending order, so this comparison needs no
  // sort.
  EXPECT_EQ(keptBy(CharacterSet::alphanumericCharacterSet()), alnum);
  // Membership is also asked for code points beyond ASCII. The alphanumeric set includes U+00FC
  // and U+4E2D but not U+3000, and the query set excludes U+00FC.
  EXPECT_TRUE(CharacterSet::alphanumericCharacterSet().characterIsMember(U'\u00FC'));
  EXPECT_TRUE(CharacterSet::alphanumericCharacterSet().characterIsMember(U'\u4E2D'));
  EXPECT_FALSE(CharacterSet::alphanumericCharacterSet().characterIsMember(U'\u3000'));
  EXPECT_FALSE(CharacterSet::URLQueryAllowedCharacterSet().characterIsMember(U'\u00FC'));
}

TEST(PercentEncoding, AddingWithAllowedCharacters) {
  // The query set less the delimiters, as form encoders use it.
  auto formSet = CharacterSet::URLQueryAllowedCharacterSet().removingCharactersInString(":#[]@!$&'()*+,;=");
  struct Case {
    std::string text;
    const CharacterSet* set;
    std::string expected;
  } cases[] = {
      {" &=\xC3\xBC", &formSet, "%20%26%3D%C3%BC"},
      {"a/b?c~d.e-f_g", &formSet, "a/b?c~d.e-f_g"},
      {"[x]", &formSet, "%5Bx%5D"},
      {"\xC3\xA9", &formSet, "%C3%A9"},
      {"\xF0\x9F\x98\x80", &formSet, "%F0%9F%98%80"},  // an emoji: all four bytes
      {"a b#c", &CharacterSet::URLFragmentAllowedCharacterSet(), "a%20b%23c"},
      {"\xC3\xBC x", &CharacterSet::alphanumericCharacterSet(), "\xC3\xBC%20x"},
      {"100%", &CharacterSet::URLQueryAllowedCharacterSet(), "100%25"},
      {"", &formSet, ""},
  };
  // On failure each case prints its input. Every byte outside the set becomes a %XX escape with
  // uppercase hex, one per UTF-8 byte, so a four-byte sequence yields four escapes. "%" itself is
  // escaped as %25.
  for (const auto& c : cases)
    EXPECT_EQ(opt(stringByAddingPercentEncodingWithAllowedCharacters(c.text, *c.set)), c.expected) << c.text;
  // A lone 0xFF byte is not valid UTF-8, so the call returns no string at all instead of escaping
  // it.
  EXPECT_FALSE(stringByAddingPercentEncodingWithAllowedCharacters("\xFF", formSet));
  // Inverting the set of "a" allows every character but "a", so "ab" becomes "%61b" (0x61 is "a").
  auto inverted = CharacterSet::characterSetWithCharactersInString("a").invertedSet();
  EXPECT_EQ(opt(stringByAddingPercentEncodingWithAllowedCharacters("ab", inverted)), "%61b");
}

TEST(PercentEncoding, RemovingPercentEncoding) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: nil
  } cases[] = {
      {"a%20b", "a b"}, {"%C3%BC", "\xC3\xBC"}, {"%c3%bc", "\xC3\xBC"}, {"plain+text", "plain+text"},
      {"%", nullptr},   {"%4", nullptr},        {"%zz", nullptr},       {"%FF", nullptr},  // not UTF-8
      {"", ""},
  };
  // A null expected value means decoding must fail: a lone "%", a one-digit escape, non-hex
  // digits, or bytes that do not form valid UTF-8. Lowercase hex is accepted, and "+" is left as
  // it is.
  for (const auto& c : cases) {
    auto r = stringByRemovingPercentEncoding(c.text);
    if (c.expected)
      EXPECT_EQ(opt(r), c.expected) << c.text;
    else
      EXPECT_FALSE(r) << c.text;
  }
}

TEST(PercentEncoding, LegacyEscapingInAnEncoding) {
  // URL-legal characters (and "#") stay; "%", space, quotes, brackets and non-ASCII are escaped.
  EXPECT_EQ(opt(stringByAddingPercentEscapesUsingEncoding("http://h/a b?x=[1]&y=\"%\"#f", NSUTF8StringEncoding)),
            "http://h/a%20b?x=%5B1%5D&y=%22%25%22#f");
  // The same non-ASCII input gives two escapes in UTF-8 and one in Latin-1. A character ASCII
  // cannot hold makes the call return nothing.
  EXPECT_EQ(opt(stringByAddingPercentEscapesUsingEncoding("\xC3\xBC", NSUTF8StringEncoding)), "%C3%BC");
  EXPECT_EQ(opt(stringByAddingPercentEscapesUsingEncoding("\xC3\xBC", NSISOLatin1StringEncoding)), "%FC");
  EXPECT_FALSE(stringByAddingPercentEscapesUsingEncoding("\xE4\xB8\xAD", NSASCIIStringEncoding));

  // The core call with both lists: a link-safe form that keeps existing escapes and brackets...
  EXPECT_EQ(opt(CFURLCreateStringByAddingPercentEscapes("http://h/a b?x=[1]%20", "!$&'()*+,-./:;=?@_~%#[]", "",
                                                        NSUTF8StringEncoding)),
            "http://h/a%20b?x=[1]%20");
  // ...and a full escape of every delimiter, in GB 18030 ("中" is D6 D0 there).
  auto gb = CFStringConvertEncodingToNSStringEncoding(kCFStringEncodingGB_18030_2000);
  // With an empty keep list and every delimiter in the escape list, each delimiter becomes %XX.
  // The non-ASCII tail is first converted to GB 18030 bytes and then escaped.
  EXPECT_EQ(opt(CFURLCreateStringByAddingPercentEscapes("a:/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`\xE4\xB8\xAD", "",
                                                        ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`", gb)),
            "a%3A%2F%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60%D6%D0");
  // Replacing escapes decodes the bytes in the given encoding and returns UTF-8. %FC is not a
  // valid UTF-8 sequence, so the UTF-8 call fails.
  EXPECT_EQ(opt(stringByReplacingPercentEscapesUsingEncoding("%D6%D0", gb)), "\xE4\xB8\xAD");
  EXPECT_EQ(opt(stringByReplacingPercentEscapesUsingEncoding("%FC", NSISOLatin1StringEncoding)), "\xC3\xBC");
  EXPECT_FALSE(stringByReplacingPercentEscapesUsingEncoding("%FC", NSUTF8StringEncoding));
}

TEST(PercentEncoding, EncodingNames) {
  EXPECT_EQ(encodingForIANACharSetName("UTF-8"), NSUTF8StringEncoding);
  EXPECT_EQ(encodingForIANACharSetName("iso-8859-1"), NSISOLatin1StringEncoding);
  EXPECT_EQ(encodingForIANACharSetName("GBK"), CFStringConvertEncodingToNSStringEncoding(kCFStringEncodingGBK_95));
  // An unknown charset name maps to 0 rather than failing.
  EXPECT_EQ(encodingForIANACharSetName("x-unknown"), 0UL);
  EXPECT_EQ(CFStringConvertEncodingToNSStringEncoding(kCFStringEncodingUTF8), NSUTF8StringEncoding);
  // The name is given here in lowercase while the earlier check used "GBK". decodeText converts
  // the GBK bytes into UTF-8 text.
  EXPECT_EQ(opt(decodeText("\xB0\xA1", encodingForIANACharSetName("gbk"))), "\xE5\x95\x8A");
}

TEST(PercentEncoding, EscapedTextMakesAValidURL) {
  // What the link helpers rely on: escaping a text with spaces and non-ASCII yields a URL.
  std::string raw = "http://h/p\xC3\xA5th with space?q=\xE4\xB8\xAD";
  // Raw text with a space and unescaped non-ASCII is rejected. After escaping it parses, and
  // path() gives back the unescaped form, space included.
  EXPECT_FALSE(URL::URLWithString(raw));
  auto escaped = stringByAddingPercentEscapesUsingEncoding(raw, NSUTF8StringEncoding);
  ASSERT_TRUE(escaped);
  auto url = URL::URLWithString(*escaped);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/p\xC3\xA5th with space");
}
