/*
 * Tests StringsTable::parse, which turns the bytes of a strings resource into a Dictionary. It
 * accepts text in UTF-8 or UTF-16, with or without a byte-order mark, and also XML or binary
 * property lists. The utf8 and utf16 helpers build input bytes from one UTF-8 source text, so
 * every encoding is compared against the same expected Dictionary. Malformed text must fail with
 * an error whose debug description mentions a line.
 */
#include <gtest/gtest.h>

#include "platform/core/Utf16.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsTable.h"

using namespace ns;

namespace {

Bytes utf8(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Converts s to 16-bit units with toUTF16 and writes each unit as two bytes in the chosen order.
// The mark is the unit 0xFEFF written first in that same order: FE FF for big-endian, FF FE for
// little-endian.
Bytes utf16(const std::string& s, bool bigEndian, bool bom) {
  Bytes out;
  auto push = [&](char16_t u) {
    if (bigEndian) {
      out.push_back(static_cast<std::uint8_t>(u >> 8));
      out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    } else {
      out.push_back(static_cast<std::uint8_t>(u & 0xFF));
      out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
  };
  if (bom) push(0xFEFF);
  for (char16_t u : toUTF16(s)) push(u);
  return out;
}

// Each case names a syntax rule: comments of both kinds, escapes, unquoted words, a key alone
// mapping to itself, a later duplicate replacing an earlier one, an optional outer brace, and
// empty input giving an empty table.
TEST(StringsTable, ReadsTheTextForm) {
  struct Case {
    const char* what;
    std::string text;
    Dictionary expected;
  };
  std::vector<Case> cases = {
      {"plain", "\"hint\" = \"提示\";", Dictionary{{"hint", "提示"}}},
      {"comments and blank lines",
       "/* Alert title */\n\"a\" = \"1\";\n// line comment \"x\" = \"y\";\n\n/* multi\n line */ \"b\"=\"2\" ;",
       Dictionary{{"a", "1"}, {"b", "2"}}},
      {"escapes", R"("k" = "line\nnext\ttab \"quoted\" back\\slash";)",
       Dictionary{{"k", "line\nnext\ttab \"quoted\" back\\slash"}}},
      {"unicode escapes", R"("k" = "\U4E2D\U6587 \UD83D\UDE00 \u00e9";)", Dictionary{{"k", "中文 😀 é"}}},
      {"octal escape", R"("k" = "\101\102";)", Dictionary{{"k", "AB"}}},
      {"unquoted key and value", "greeting = hello.world;", Dictionary{{"greeting", "hello.world"}}},
      {"key alone maps to itself", "\"same\";", Dictionary{{"same", "same"}}},
      {"later duplicate wins", "\"k\" = \"1\"; \"k\" = \"2\";", Dictionary{{"k", "2"}}},
      {"braced dictionary", "{ \"a\" = \"1\"; }", Dictionary{{"a", "1"}}},
      {"multi-line value", "\"k\" = \"one\ntwo\";", Dictionary{{"k", "one\ntwo"}}},
      {"empty", "", Dictionary()},
      {"only a comment", "/* nothing */", Dictionary()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled by parse only on failure, so the message on the next line prints its description only
    // when it is set.
    ErrorRef error;
    auto table = StringsTable::parse(utf8(c.text), &error);
    ASSERT_TRUE(table) << (error ? error->description() : "");
    // isEqual compares contents, and the table's description is printed when they differ.
    EXPECT_TRUE(table->isEqual(c.expected)) << Value(*table).description();
  }
}

TEST(StringsTable, ReadsEveryEncodingAndThePropertyListForms) {
  std::string text = "/* 注释 */\n\"title\" = \"标题\";\n\"emoji\" = \"😀\";";
  Dictionary expected{{"title", "标题"}, {"emoji", "😀"}};
  // The last two forms are serialized from the expected Dictionary itself. parse must therefore
  // recognise property-list bytes as well as strings text, including UTF-16LE with no mark to tell
  // its order.
  std::vector<std::pair<const char*, Bytes>> forms = {
      {"UTF-8", utf8(text)},
      {"UTF-8 with mark", utf8("\xEF\xBB\xBF" + text)},
      {"UTF-16LE with mark", utf16(text, false, true)},
      {"UTF-16BE with mark", utf16(text, true, true)},
      {"UTF-16LE without mark", utf16(text, false, false)},
      {"XML property list",
       PropertyListSerialization::dataWithPropertyList(Value(expected), NSPropertyListXMLFormat_v1_0)},
      {"binary property list",
       PropertyListSerialization::dataWithPropertyList(Value(expected), NSPropertyListBinaryFormat_v1_0)},
  };
  for (auto& [what, bytes] : forms) {
    SCOPED_TRACE(what);
    auto table = StringsTable::parse(bytes);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isEqual(expected)) << Value(*table).description();
  }
}

TEST(StringsTable, RejectsMalformedTextWithAReason) {
  // Each bad text breaks one rule: a missing semicolon, an unclosed string, an unclosed comment, a
  // missing value, a missing "=", an unclosed brace, or a missing key.
  for (const char* bad : {"\"a\" = \"1\"", "\"a\" = \"1", "/* open", "\"a\" = ;", "\"a\" \"b\";", "{ \"a\" = \"1\";",
                          "= \"x\";"}) {
    SCOPED_TRACE(bad);
    ErrorRef error;
    EXPECT_FALSE(StringsTable::parse(utf8(bad), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), 3840);
    // The debug description must contain the word "line".
    EXPECT_NE(error->userInfo()[NSDebugDescriptionErrorKey].str().find("line"), std::string::npos);
  }
  // A property list that is not a dictionary is not a table.
  EXPECT_FALSE(StringsTable::parse(
      PropertyListSerialization::dataWithPropertyList(Value(Array{"a"}), NSPropertyListXMLFormat_v1_0)));
}

}  // namespace
