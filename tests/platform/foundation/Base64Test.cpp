#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"

namespace {

ns::Bytes bytesOf(std::string_view s) { return ns::Bytes(s.begin(), s.end()); }

TEST(Base64, EncodesTheStandardVectorsAndReadsThemBack) {
  // RFC 4648, section 10, and bytes of every value.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
  };
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(ns::base64Encoded(std::string_view(plain.data(), plain.size())), text);
    EXPECT_EQ(ns::base64Decoded(text, {.skipBlanks = false, .requirePadding = true}), bytesOf(plain)) << text;
  }
  ns::Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(ns::base64Decoded(ns::base64Encoded(all)), all);
}

TEST(Base64, ReadingRules) {
  struct Row {
    const char* text;
    ns::Base64Reading reading;
    std::optional<std::string> bytes;
  } rows[] = {
      {"Zm9v\n YmFy\r\n", {}, "foobar"},
      {"Zm9v\tYg==\v\f", {}, "foob"},
      {"Zm9v YmFy", {.skipBlanks = false}, std::nullopt},
      {"Zm9vYg", {}, "foob"},                              // padding may be left out
      {"Zm9vYg", {.requirePadding = true}, std::nullopt},  // unless it is asked for
      {"Zm9vY", {}, "foo"},                                // a lone last character adds no byte
      {"Zm9vY", {.requirePadding = true}, std::nullopt},
      {"Zg===", {.requirePadding = true}, std::nullopt},
      {"Zg==Zg==", {}, std::nullopt},  // data after the padding
      {"Zm=9v", {.requirePadding = true}, std::nullopt},
      {"Zm9v!", {}, std::nullopt},   // outside the alphabet
      {"Zm9v-_", {}, std::nullopt},  // the URL alphabet is another one
      {"Zm\xC3\xA9v", {}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto bytes = ns::base64Decoded(row.text, row.reading);
    ASSERT_EQ(bytes.has_value(), row.bytes.has_value());
    if (bytes) {
      EXPECT_EQ(*bytes, bytesOf(*row.bytes));
    }
  }
}

}  // namespace
