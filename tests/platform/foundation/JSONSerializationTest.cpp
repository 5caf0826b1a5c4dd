/*
 * Exercises the JSON reader and writer through two thin helpers. parse passes text to
 * JSONObjectWithData and write passes a value to jsonString, so most tests read, write, or read
 * back what was written and then compare. Reader tests check number kinds, key order, mutability
 * flags, encodings detected from the leading bytes, and the exact debug text of each failure.
 * Writer tests check exact compact and pretty output, escaping, and refusals. Failures come back
 * through an optional ErrorRef whose user info carries the debug description that debugText pulls
 * out.
 */
#include "platform/foundation/JSONSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/foundation/PercentEncoding.h"
#include "support/text/Utf8Boundaries.h"

namespace ns {
namespace {

// Defaults to no reading options, so a bare scalar at top level is refused unless a test passes
// the fragments flag; a null error pointer means the caller does not want the failure reason.
Value parse(std::string_view text, NSJSONReadingOptions options = 0, ErrorRef* error = nullptr) {
  return JSONSerialization::JSONObjectWithData(text, options, error);
}

// Yields an empty string when no error was set, so failure messages can stream it unconditionally
// and comparisons against an expected reason fail cleanly instead of dereferencing null.
std::string debugText(const ErrorRef& e) { return e ? e->userInfo()[NSDebugDescriptionErrorKey].str() : ""; }

// Integers that fit a signed 64-bit value stay Int, larger ones up to 18446744073709551615 become
// UInt, and anything beyond, any fraction or exponent, and -0 become Double. For example,
// -9223372036854775809 is one below the signed range and has no unsigned form, so it becomes a
// Double whose text rounds to -9223372036854775808. 1e-400 underflows to 0 without an error,
// unlike 1e999 in the malformed cases.
TEST(JSONReading, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Number::Kind kind;
    const char* asText;
  } cases[] = {
      {"true", Number::Kind::Bool, "1"},
      {"false", Number::Kind::Bool, "0"},
      {"0", Number::Kind::Int, "0"},
      {"-0", Number::Kind::Double, "0"},  // a negative zero, never the integer (or code) 0
      {"7", Number::Kind::Int, "7"},
      {"-42", Number::Kind::Int, "-42"},
      {"9223372036854775807", Number::Kind::Int, "9223372036854775807"},
      {"-9223372036854775808", Number::Kind::Int, "-9223372036854775808"},
      {"9223372036854775808", Number::Kind::UInt, "9223372036854775808"},
      {"18446744073709551615", Number::Kind::UInt, "18446744073709551615"},
      {"18446744073709551616", Number::Kind::Double, "18446744073709551616"},
      {"-9223372036854775809", Number::Kind::Double, "-9223372036854775808"},
      {"1.5", Number::Kind::Double, "1.5"},
      {"1.0", Number::Kind::Double, "1"},
      {"2e3", Number::Kind::Double, "2000"},
      {"-0.25E-2", Number::Kind::Double, "-0.0025"},
      {"1e-400", Number::Kind::Double, "0"},
  };
  for (const auto& c : cases) {
    ErrorRef error;
    Value v = parse(c.text, NSJSONReadingFragmentsAllowed, &error);
    // ASSERT returns from the whole test, not just this case, and the debug text says why the
    // reader refused the literal.
    ASSERT_TRUE(v.isNumber()) << c.text << " " << debugText(error);
    EXPECT_EQ(v.number()->kind(), c.kind) << c.text;
    EXPECT_EQ(v.number()->stringValue(), c.asText) << c.text;
  }
}

// A key mapped to JSON null yields an explicit null value, while a missing key indexes to nil;
// contains confirms the key itself is stored.
TEST(JSONReading, NullStaysDistinctFromAbsent) {
  Value v = parse(R"({"a":null})");
  ASSERT_TRUE(v.isDictionary());
  EXPECT_TRUE(v["a"].isNull());
  EXPECT_TRUE(v["b"].isNil());
  EXPECT_TRUE(v.dictionary()->contains("a"));
}

// The later "a" overwrites the value but the key keeps the position of its first appearance, so
// the count is 3, the order is z, a, m, and a holds 4.
TEST(JSONReading, DictionariesKeepKeyOrderAndTheLastOfRepeatedKeys) {
  Value v = parse(R"({"z":1,"a":2,"m":3,"a":4})");
  ASSERT_TRUE(v.isDictionary());
  auto d = *v.dictionary();
  ASSERT_EQ(d.count(), 3u);
  EXPECT_EQ(d.entries()[0].first.str(), "z");
  EXPECT_EQ(d.entries()[1].first.str(), "a");
  EXPECT_EQ(d.entries()[2].first.str(), "m");
  EXPECT_EQ(d["a"].number()->intValue(), 4);
}

// Without options every container at every depth is immutable; with the mutable-containers flag,
// nested arrays and dictionaries inside arrays become mutable too.
TEST(JSONReading, ContainersAreImmutableUnlessAskedFor) {
  const char* text = R"({"list":[1,{"x":[]}]})";
  Value fixed = parse(text);
  ASSERT_TRUE(fixed.isDictionary());
  EXPECT_FALSE(fixed.dictionary()->isMutable());
  EXPECT_FALSE(fixed["list"].array()->isMutable());
  EXPECT_FALSE(fixed["list"].at(1).dictionary()->isMutable());
  // Mutating an immutable container throws rather than reporting an error.
  EXPECT_THROW(fixed.dictionary()->setObject(1, "y"), objc::Exception);

  Value open = parse(text, NSJSONReadingMutableContainers | NSJSONReadingMutableLeaves);
  EXPECT_TRUE(open.dictionary()->isMutable());
  EXPECT_TRUE(open["list"].array()->isMutable());
  EXPECT_TRUE(open["list"].at(1)["x"].array()->isMutable());
  // The array grows from two elements to three, so the mutable flag reflects real behaviour and
  // not just a reported property.
  open["list"].array()->addObject("more");
  EXPECT_EQ(open["list"].array()->count(), 3u);
}

TEST(JSONReading, StringEscapesAndUnicode) {
  struct Case {
    const char* json;
    std::string expected;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("q\"b\\s\/")", "q\"b\\s/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u4E2D")", "A\xC3\xA9\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\"\xF0\x9F\x98\x80 raw\"", "\xF0\x9F\x98\x80 raw"},
      {R"("nul\u0000in")", std::string("nul\0in", 6)},
      {"\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    ErrorRef error;
    Value v = parse(c.json, NSJSONReadingFragmentsAllowed, &error);
    ASSERT_TRUE(v.isString()) << c.json << " " << debugText(error);
    EXPECT_EQ(*v.string(), c.expected) << c.json;
  }
}

// The encoding is detected from the leading bytes: a UTF-8 mark is skipped, and UTF-16 in either
// byte order, with or without a mark, and little-endian UTF-32 all decode to the same values.
TEST(JSONReading, AcceptsByteOrderMarkAndWideEncodings) {
  EXPECT_EQ(parse("\xEF\xBB\xBF[1]").at(0).number()->intValue(), 1);

  // Emits each UTF-16 code unit high byte first when big is true; the character beyond the basic
  // plane in the literal is already two surrogate units, so it comes out as four bytes.
  auto utf16 = [](std::u16string_view s, bool big, bool bom) {
    std::string out;
    if (bom) out += big ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char16_t u : s) {
      char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  for (bool big : {true, false}) {
    for (bool bom : {true, false}) {
      Value v = parse(utf16(u"{\"k\":\"\u00e9\U0001F600\"}", big, bom));
      ASSERT_TRUE(v.isDictionary()) << big << bom;
      EXPECT_EQ(v["k"].str(), "\xC3\xA9\xF0\x9F\x98\x80");
    }
  }
  std::string utf32le;
  // Each ASCII character is followed by three zero bytes, which is the little-endian UTF-32
  // layout.
  for (char c : std::string("[2]")) utf32le += std::string{c, 0, 0, 0};
  EXPECT_EQ(parse(utf32le).at(0).number()->intValue(), 2);

  // A reader of UTF-8 only refuses every wide form, with or without its mark, and a fragment too
  // short to hold one ("1" and a zero byte); the UTF-8 mark it still skips.
  std::string utf32be;
  for (char c : std::string("[2]")) utf32be += std::string{0, 0, 0, c};
  // Each wide form with and without its mark, a UTF-32 text behind a four-byte mark, and the two
  // bytes '1' and zero must all be refused under the UTF-8-only flag, yet each parses to some
  // value without it.
  for (const std::string& wide : {utf16(u"[1]", true, true), utf16(u"[1]", true, false), utf16(u"[1]", false, true),
                                  utf16(u"[1]", false, false), utf32le, utf32be, std::string("\xFF\xFE\0\0", 4) + utf32le,
                                  std::string("1\0", 2)}) {
    SCOPED_TRACE(::testing::PrintToString(wide));
    ErrorRef error;
    EXPECT_TRUE(parse(wide, JSONReadingUTF8Only | NSJSONReadingFragmentsAllowed, &error).isNil());
    EXPECT_EQ(debugText(error), "JSON text is not UTF-8");
    EXPECT_FALSE(parse(wide, NSJSONReadingFragmentsAllowed).isNil());
  }
  // The UTF-8 mark is still skipped under the UTF-8-only flag.
  EXPECT_EQ(parse("\xEF\xBB\xBF[1]", JSONReadingUTF8Only).at(0).number()->intValue(), 1);
}

// A top-level scalar fails with the fragments message unless allowed; both option spellings are
// accepted, and the whitespace around 12 is ignored.
TEST(JSONReading, FragmentsNeedTheOption) {
  ErrorRef error;
  EXPECT_TRUE(parse("\"a\"", 0, &error).isNil());
  EXPECT_EQ(debugText(error),
            "JSON text did not start with array or object and option to allow fragments not set.");
  EXPECT_TRUE(parse("null", NSJSONReadingAllowFragments).isNull());
  EXPECT_EQ(parse(" 12 ", NSJSONReadingAllowFragments).number()->intValue(), 12);
}

// Character positions are zero-based byte offsets: in "[1,]" the closing bracket at offset 3 is
// reported, and in "[01]" the second digit at offset 2. The run of 10000 brackets fails at offset
// 512, which places the depth limit there. An empty or all-blank text gives "No value.", not an
// end-of-file message.
TEST(JSONReading, MalformedInputGivesErrorsNotCrashes) {
  struct Case {
    std::string text;
    std::string reason;  // the start of the debug description
  } cases[] = {
      {"", "No value."},
      {"  \n ", "No value."},
      {"[1,2", "Unexpected end of file while parsing array."},
      {"{\"a\":1", "Unexpected end of file while parsing object."},
      {"{\"a\":", "Unexpected end of file while parsing object."},
      {"[\"abc", "Unexpected end of file during string parse."},
      {"[tru", "Unexpected end of file during JSON parse."},
      {"[1] x", "Garbage at end."},
      {"[1]]", "Garbage at end."},
      {"[01]", "Badly formed array around character 2."},
      {"[1,]", "Badly formed array around character 3."},
      {"[1 2]", "Badly formed array around character 3."},
      {"{\"a\" 1}", "No ':' after key in object around character 5."},
      {"{\"a\":1,}", "No string key for value in object around character 7."},
      {"{1:2}", "No string key for value in object around character 1."},
      {"[nul]", "Invalid value around character 1."},
      {"[+1]", "Invalid value around character 1."},
      {"[.5]", "Invalid value around character 1."},
      {"[1.]", "Invalid value around character 3."},
      {"[1e]", "Invalid value around character 3."},
      {"[-]", "Invalid value around character 2."},
      {"['a']", "Invalid value around character 1."},
      {"[NaN]", "Invalid value around character 1."},
      {"[1e999]", "Number wound up as NaN around character 1."},
      {"[\"a\\x\"]", "Invalid escape sequence around character 3."},
      {"[\"\\u12G4\"]", "Invalid unicode escape sequence around character 2."},
      {"[\"\\udc00\"]", "Unable to convert hex escape sequence (no high character) to UTF8-encoded character around character 2."},
      {"[\"\\ud800x\"]", "Unable to convert hex escape sequence (no low character) to UTF8-encoded character around character 2."},
      {"[\"\\ud800\\u0041\"]", "Unable to convert hex escape sequence (no low character) to UTF8-encoded character around character 2."},
      {"[\"\\ud800", "Unexpected end of file during string parse (expected low-surrogate code point but did not find one)."},
      {"[\"a\tb\"]", "Unescaped control character around character 3."},
      {"[\"\xC3\"]", "Unable to convert data to string around character 2."},
      {"[\"\xC0\xAF\"]", "Unable to convert data to string around character 2."},        // overlong "/"
      {"[\"\xED\xA0\x80\"]", "Unable to convert data to string around character 2."},    // encoded surrogate
      {"[\"\xF4\x90\x80\x80\"]", "Unable to convert data to string around character 2."},  // above U+10FFFF
      {"[\"\xFF\"]", "Unable to convert data to string around character 2."},
      {std::string(10000, '['), "Too many nested arrays or dictionaries around character 512."},
      {std::string(1, '\0'), "Invalid value around character 0."},
  };
  for (const auto& c : cases) {
    ErrorRef error;
    Value v = parse(c.text, NSJSONReadingFragmentsAllowed, &error);
    // Only the first 40 bytes are printed, so the 10000-bracket case does not flood the log.
    EXPECT_TRUE(v.isNil()) << c.text.substr(0, 40);
    ASSERT_TRUE(error) << c.text.substr(0, 40);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), 3840);
    // Only the prefix is compared, so text the reader appends after the reason does not fail the
    // case.
    EXPECT_EQ(debugText(error).substr(0, c.reason.size()), c.reason) << c.text.substr(0, 40) << " -> " << debugText(error);
  }
}

// 500 nested arrays stay under the depth limit. The 10000 unclosed objects must fail on nesting
// before reaching end of file, which shows depth is counted for objects as well as arrays.
TEST(JSONReading, DeepButLegalNestingAndDeepObjectsAreFine) {
  std::string ok = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(parse(ok).isArray());
  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  ErrorRef error;
  EXPECT_TRUE(parse(objects, 0, &error).isNil());
  EXPECT_NE(debugText(error).find("Too many nested"), std::string::npos);
}

// As an integer, 5000 sevens exceed every finite double and fail like 1e999; behind "0." the same
// digits round to a finite fraction near 0.7777777.
TEST(JSONReading, VeryLongNumbersAreReadAsDoubles) {
  std::string digits(5000, '7');
  ErrorRef error;
  Value v = parse("[" + digits + "]", 0, &error);
  EXPECT_TRUE(v.isNil());  // 7.77...e4999 has no finite value
  EXPECT_TRUE(error);
  Value w = parse("[0." + digits + "]");
  ASSERT_TRUE(w.at(0).isNumber());
  EXPECT_NEAR(w.at(0).number()->doubleValue(), 0.7777777, 1e-6);
}

// Mirrors parse: compact output with no options, so a scalar top-level value is refused unless
// fragments are allowed.
std::string write(const Value& v, NSJSONWritingOptions options = 0, ErrorRef* error = nullptr) {
  return jsonString(v, options, error);
}

// A number whose own text (the digits of an integer, the shortest text of a double when that is
// exactly the number) is another than the one it was written as keeps that text: for amounts and
// ids, which are read as written. Most numbers need none. A number that kept its text is written
// back as it was, and is equal (and hashes alike) only to the same number written the same.
TEST(JSONReading, NumbersKeepTheirWrittenTextOnlyWhereTheirOwnTextIsAnother) {
  struct Case {
    const char* text;
    bool kept;
  } cases[] = {
      {"0.12500000000000001", true},
      {"1e-400", true},  // read as 0
      {"123456789012345678901234", true},
      {"0.10000000000000000555", true},
      {"9007199254740993.0", true},  // the double 9007199254740992
      {"3.1718709763895e17", true},
      {"20240601123456789012", true},  // a double that 20240601123456789013 is too
      {"18446744073709551616", true},
      {"100000000000000000000", true},
      {"1e17", true},
      {"0.30000000000000004", true},  // seventeen digits: other texts share its double
      {"1.10", true},
      {"1.0", true},
      {"1e2", true},
      {"2.50E+1", true},
      {"1e-7", true},  // its own text is 1e-07
      {"-0", true},
      {"0.125", false},
      {"0.1", false},
      {"12.345", false},
      {"100", false},
      {"-12", false},
      {"9007199254740993", false},  // an integer
      {"18446744073709551615", false},
  };
  std::string json = "[";
  // json.size() > 1 is false only while json holds just the opening bracket, so no comma precedes
  // the first text.
  for (const auto& c : cases) json += std::string(json.size() > 1 ? "," : "") + c.text;
  json += "]";
  const Value read = parse(json);
  ASSERT_TRUE(read.isArray()) << json;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    const Value v = read.at(i);
    ASSERT_TRUE(v.isNumber());
    // Numbers whose own text already matches what was read keep nothing, and writtenNumberText is
    // empty for them.
    EXPECT_EQ(v.writtenNumberText(), cases[i].kept ? cases[i].text : "");
    // The number alone is the same value only when nothing was kept.
    const Value alone(*v.number());
    // Wrapping just the number drops any kept text, so equality with the read value holds exactly
    // for the cases that kept nothing.
    EXPECT_EQ(v.isEqual(alone), !cases[i].kept);
    EXPECT_TRUE(v.isIdentical(alone) == !cases[i].kept);
    // Read again, it is the same value, hashed alike.
    const Value again = parse(cases[i].text, NSJSONReadingFragmentsAllowed);
    EXPECT_TRUE(v.isEqual(again));
    EXPECT_EQ(v.hash(), again.hash());
  }
  // Every number is written back as it was read.
  EXPECT_EQ(write(read), json);
  EXPECT_TRUE(parse(write(read)).isEqual(read));
  // Pretty printing also writes the kept texts, including -0.
  EXPECT_EQ(write(parse(R"({"id":20240601123456789012,"z":-0})"), NSJSONWritingPrettyPrinted),
            "{\n  \"id\" : 20240601123456789012,\n  \"z\" : -0\n}");
  // Copies keep the text.
  const Value copied = Value(read.array()->mutableCopy()).at(0);
  EXPECT_EQ(copied.writtenNumberText(), "0.12500000000000001");
  const Value inObject = parse(R"({"djq":0.12500000000000001})", NSJSONReadingMutableContainers)["djq"];
  EXPECT_EQ(inObject.writtenNumberText(), "0.12500000000000001");
}

// Two ids a server wrote as JSON numbers of one double stay two values: apart as dictionary keys
// and in lists, and each written back as it was.
TEST(JSONReading, IdsThatShareADoubleStayApart) {
  const Value orders = parse("[20240601123456789012,20240601123456789013]");
  ASSERT_TRUE(orders.isArray());
  // The two texts round to one double, yet the values differ because each kept its own text.
  EXPECT_FALSE(orders.at(0).isEqual(orders.at(1)));
  Dictionary byOrder;
  byOrder.setObject("first", orders.at(0));
  byOrder.setObject("second", orders.at(1));
  // Two number keys that share a double give two entries rather than one overwritten.
  EXPECT_EQ(byOrder.count(), 2u);
  // indexOfObject finds the second id at index 1 and does not match the first by its double.
  EXPECT_EQ(orders.array()->indexOfObject(orders.at(1)), 1u);
  EXPECT_EQ(write(orders), "[20240601123456789012,20240601123456789013]");
  // A kept text that is no JSON number (made by hand) is never written: the number is.
  EXPECT_EQ(write(Value(Array{Value::number(Number::fromDouble(2.5), "2.5x")})), "[2.5]");
}

// setObject takes the value first and the key second, so zeta maps to "x". Compact output follows
// insertion order; the sorted-keys option orders keys by their text.
TEST(JSONWriting, CompactTextInInsertionOrder) {
  Dictionary d;
  d.setObject("x", "zeta");
  d.setObject(Array{1, 2.5, true, Value::null()}, "alpha");
  d.setObject(Dictionary(), "empty");
  d.setObject(Array(), "none");
  EXPECT_EQ(write(d), R"({"zeta":"x","alpha":[1,2.5,true,null],"empty":{},"none":[]})");
  EXPECT_EQ(write(d, NSJSONWritingSortedKeys), R"({"alpha":[1,2.5,true,null],"empty":{},"none":[],"zeta":"x"})");
}

// Pretty form puts " : " between key and value and indents two spaces per level. An empty
// container is written as its brackets with a blank line between them.
TEST(JSONWriting, PrettyFormIsExact) {
  Dictionary inner{{"b", false}};
  Dictionary d{{"a", 1}, {"list", Array{"x", inner}}, {"e", Array()}, {"o", Dictionary()}};
  EXPECT_EQ(write(d, NSJSONWritingPrettyPrinted),
            "{\n"
            "  \"a\" : 1,\n"
            "  \"list\" : [\n"
            "    \"x\",\n"
            "    {\n"
            "      \"b\" : false\n"
            "    }\n"
            "  ],\n"
            "  \"e\" : [\n"
            "\n"
            "  ],\n"
            "  \"o\" : {\n"
            "\n"
            "  }\n"
            "}");
  EXPECT_EQ(write(Dictionary{{"a", 1}}, NSJSONWritingPrettyPrinted), "{\n  \"a\" : 1\n}");
}

TEST(JSONWriting, StringEscapes) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"a/b", R"(["a\/b"])"},
      {"q\"b\\", R"(["q\"b\\"])"},
      {"\n\t\r\b\f", R"(["\n\t\r\b\f"])"},
      {std::string("\x01\x1f\0", 3), R"(["\u0001\u001f\u0000"])"},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "[\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"]"},
      {"\x7F", "[\"\x7F\"]"},
      {"bad\xFFtext", "[\"bad\xEF\xBF\xBDtext\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(Array{c.in}), c.out) << c.in;
  EXPECT_EQ(write(Array{"a/b"}, NSJSONWritingWithoutEscapingSlashes), R"(["a/b"])");
}

// Doubles print in their shortest form, so 2.0 is "2" and 1e300 gets an explicit plus sign. The
// float 0.1f prints as 0.1, not as the longer text of its widened double. Both 64-bit integer
// extremes print exactly.
TEST(JSONWriting, NumbersInShortestForm) {
  struct Case {
    Value v;
    const char* out;
  } cases[] = {
      {Value(2.0), "[2]"},
      {Value(0.1), "[0.1]"},
      {Value(-1.25), "[-1.25]"},
      {Value(1e300), "[1e+300]"},
      {Value(0.1f), "[0.1]"},
      {Value(static_cast<unsigned long long>(18446744073709551615ull)), "[18446744073709551615]"},
      {Value(static_cast<long long>(-9223372036854775807ll - 1)), "[-9223372036854775808]"},
      {Value(true), "[true]"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(Array{c.v}), c.out);
}

// Each refusal yields empty bytes, code 3840 and an exact debug text, and isValidJSONObject
// agrees. Top-level strings and numbers fail only without the fragments option, while nil fails
// even with it. A non-string key is caught with and without sorting, so the sorting path performs
// the check too.
TEST(JSONWriting, InvalidValuesAreErrors) {
  struct Case {
    Value v;
    NSJSONWritingOptions options;
    const char* reason;
  } cases[] = {
      {Value(), NSJSONWritingFragmentsAllowed, "Invalid type in JSON write (nil)"},
      {Value("top"), 0, "Invalid top-level type in JSON write"},
      {Value(3), 0, "Invalid top-level type in JSON write"},
      {Array{Value::data(Bytes{1})}, 0, "Invalid type in JSON write (NSData)"},
      {Array{Value::date(0)}, 0, "Invalid type in JSON write (NSDate)"},
      {Array{Value(std::make_shared<objc::Object>())}, 0, "Invalid type in JSON write (NSObject)"},
      {Array{std::nan("")}, 0, "Invalid number value (NaN) in JSON write"},
      {Array{-std::numeric_limits<double>::infinity()}, 0, "Invalid number value (infinite) in JSON write"},
      {Dictionary{{1, "v"}}, 0, "Invalid (non-string) key in JSON dictionary"},
      {Dictionary{{1, "v"}}, NSJSONWritingSortedKeys, "Invalid (non-string) key in JSON dictionary"},
  };
  for (const auto& c : cases) {
    ErrorRef error;
    EXPECT_TRUE(JSONSerialization::dataWithJSONObject(c.v, c.options, &error).empty()) << c.reason;
    ASSERT_TRUE(error) << c.reason;
    EXPECT_EQ(error->code(), 3840);
    EXPECT_EQ(debugText(error), c.reason);
    EXPECT_FALSE(JSONSerialization::isValidJSONObject(c.v)) << c.reason;
  }
  EXPECT_EQ(write("top", NSJSONWritingFragmentsAllowed), "\"top\"");
  EXPECT_TRUE(JSONSerialization::isValidJSONObject(Dictionary{{"a", Array{Value::null(), 1, "s"}}}));
}

// An array holding itself would recurse without end; the writer instead stops at the nesting limit
// and returns empty text with a nesting error.
TEST(JSONWriting, SelfContainingArrayIsAnErrorNotAStackOverflow) {
  Array a;
  a.addObject(1);
  a.addObject(a);
  ErrorRef error;
  EXPECT_EQ(write(a, 0, &error), "");
  EXPECT_NE(debugText(error).find("Too many nested"), std::string::npos);
  a.removeAllObjects();  // break the cycle so the storage is freed
}

TEST(JSONRoundTrip, KeepsOrderKindsAndNull) {
  const char* texts[] = {
      R"({"b":1,"a":[true,false,null,-3,18446744073709551615,1.5,"s\/t"],"c":{"y":{},"x":[]}})",
      R"([0.1,1e+300,-9223372036854775808,"\u0001","\u00e9"])",
  };
  for (const char* text : texts) {
    Value v = parse(text);
    ASSERT_FALSE(v.isNil()) << text;
    std::string again = write(v);
    Value w = parse(again);
    EXPECT_TRUE(v.isEqual(w)) << again;
    EXPECT_EQ(write(w), again);
  }
  Value v = parse(texts[0]);
  EXPECT_EQ(write(v), texts[0]);
  // true keeps its Bool kind and 18446744073709551615 stays UInt across the round trip.
  EXPECT_EQ(v["a"].at(0).number()->kind(), Number::Kind::Bool);
  EXPECT_EQ(v["a"].at(4).number()->kind(), Number::Kind::UInt);
}

// The byte-based entry points produce and accept the same text as the string-based ones.
TEST(JSONRoundTrip, BytesInterface) {
  Bytes data = JSONSerialization::dataWithJSONObject(Dictionary{{"k", "v"}});
  EXPECT_EQ(std::string(data.begin(), data.end()), R"({"k":"v"})");
  EXPECT_EQ(JSONSerialization::JSONObjectWithData(data)["k"].str(), "v");
}

// The reader takes exactly the well-formed texts, the writer marks each byte that is not part
// of a character, and the percent-encoding walk stops where a character is not well formed.
TEST(JSONWriting, BoundaryBytesReadAndWrittenAsTheOneDecoderSays) {
  for (const auto& row : testtext::kUtf8Boundaries) {
    SCOPED_TRACE(row.what);
    std::string text(row.bytes);
    Value read = parse("[\"" + text + "\"]");
    // Reading succeeds exactly for the rows the table marks well formed, and then gives the bytes
    // back unchanged.
    EXPECT_EQ(read.isArray(), testtext::isWellFormed(row));
    if (read.isArray()) {
      EXPECT_EQ(read.at(0).str(), text);
    }
    // Writing never fails; each bad byte is replaced as the table's replaced form says.
    EXPECT_EQ(jsonString(Value(text), NSJSONWritingFragmentsAllowed), "\"" + testtext::replaced(row) + "\"");
    std::size_t at = 0;
    char32_t scalar = 0;
    bool malformed = false;
    std::u32string walked;
    while (nextScalar(text, at, scalar, malformed)) walked += scalar;
    EXPECT_EQ(malformed, !testtext::isWellFormed(row));
    // row.read holds the decoded scalars with kBad at each bad spot, and the walk must yield just
    // the prefix before the first one. When there is none, find returns npos and substr keeps the
    // whole string.
    EXPECT_EQ(walked, row.read.substr(0, row.read.find(testtext::kBad)));
  }
}

// Strings are looked at eight bytes at a time: a character that needs a look is found at every
// place within a run of eight, and text longer than the writer's buffer arrives whole.
TEST(JSONWriting, EveryCharacterThatNeedsALookIsFoundWhereverItStands) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"\"", "\\\""},     {"\\", "\\\\"},           {"/", "\\/"},         {"\n", "\\n"},
      {"\x01", "\\u0001"}, {"\x1f", "\\u001f"},      {"\x7f", "\x7f"},     {" ", " "},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    // With 20 - at filler bytes after it, the text's length is fixed while the character moves
    // through every offset modulo eight at least twice, including the positions where a multi-byte
    // sequence straddles two runs.
    for (std::size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(::testing::Message() << c.written << " at " << at);
      std::string before(at, 'a'), after(20 - at, 'b');
      EXPECT_EQ(jsonString(Value(before + c.text + after), NSJSONWritingFragmentsAllowed),
                "\"" + before + c.written + after + "\"");
    }
  }
  // A 100000-byte string with a quote at 70000, followed by 5000 integers, is longer than the
  // writer's buffer. The quote must be escaped in place and nothing may be lost across buffer
  // refills.
  std::string longText(100000, 'x');
  longText[70000] = '"';
  std::string expected = "[\"" + longText.substr(0, 70000) + "\\\"" + longText.substr(70001) + "\"";
  Array many{Value(longText)};
  for (int i = 0; i < 5000; ++i) {
    many.addObject(Value(i));
    expected += "," + std::to_string(i);
  }
  expected += "]";
  EXPECT_EQ(jsonString(Value(many)), expected);
  // The byte form must equal the string form for the same long output.
  Bytes data = JSONSerialization::dataWithJSONObject(Value(many));
  EXPECT_EQ(std::string(data.begin(), data.end()), expected);
}

}  // namespace
}  // namespace ns
