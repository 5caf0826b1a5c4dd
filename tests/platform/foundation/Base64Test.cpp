/*
 * Checks the base64 encoder and decoder against fixed inputs. Each test builds a table of rows and
 * runs ns::base64Encoded, ns::base64Decoded or ns::base64DecodeInto on each row. It then compares
 * the resulting text, the bytes, or the failure and count reported. In reading rows, an empty
 * optional means the decoder must refuse the text. The bytesOf helper turns expected strings into
 * the byte vectors the decoder returns, so results compare directly. The tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "platform/foundation/Base64.h"

namespace {

// Copies every character of s, including zero bytes, because a string_view carries its own length;
// the vector with a 0x00 byte in it depends on this.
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
    // The view is built from data() and size(), not from a C string, so the embedded zero byte of
    // the last vector is encoded rather than ending the input.
    EXPECT_EQ(ns::base64Encoded(std::string_view(plain.data(), plain.size())), text);
    // Reads each encoder output back with no blanks skipped and padding required, so the expected
    // texts must already carry their "=" padding; the streamed text names the failing vector.
    EXPECT_EQ(ns::base64Decoded(text, {.skipBlanks = false, .requirePadding = true}), bytesOf(plain)) << text;
  }
  // A round trip through all 256 byte values with default options on both sides, so any alphabet
  // entry that maps wrongly in either direction shows up.
  ns::Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(ns::base64Decoded(ns::base64Encoded(all)), all);
}

TEST(Base64, ReadingRules) {
  // A row with an empty bytes optional means base64Decoded must return no value; otherwise it must
  // return exactly those bytes. A default Base64Reading, as the rows show, skips blanks and leaves
  // padding optional.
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
    // Labels each failure with the input text, since gtest does not print the row itself.
    SCOPED_TRACE(row.text);
    auto bytes = ns::base64Decoded(row.text, row.reading);
    // ASSERT and not EXPECT: if presence differs, the dereference of row.bytes below could reach
    // an empty optional.
    ASSERT_EQ(bytes.has_value(), row.bytes.has_value());
    if (bytes) {
      EXPECT_EQ(*bytes, bytesOf(*row.bytes));
    }
  }
}

}  // namespace

namespace {

// Rows pair bytes and Base64Writing options with the exact text expected. For example, "foobarf"
// is 7 bytes: six give the 8-character first line, then CR LF, then "Zg==" for the last byte.
TEST(Base64, WritingOptions) {
  struct Row {
    std::string bytes;
    ns::Base64Writing writing;
    std::string text;
  } rows[] = {
      {"\xfb\xff", {}, "+/8="},
      {"\xfb\xff", {.alphabet = ns::Base64Alphabet::UrlSafe}, "-_8="},
      {"\xfb\xff", {.alphabet = ns::Base64Alphabet::UrlSafe, .pad = false}, "-_8"},
      {"f", {.pad = false}, "Zg"},
      {"foo", {.pad = false}, "Zm9v"},
      // Lines of eight characters: CR LF between lines, none after the last.
      {"foobar", {.lineLength = 8}, "Zm9vYmFy"},
      {"foobarf", {.lineLength = 8}, "Zm9vYmFy\r\nZg=="},
      {"foobarfoobar", {.lineLength = 8}, "Zm9vYmFy\r\nZm9vYmFy"},
      {"", {.lineLength = 8}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ns::base64Encoded(row.bytes, row.writing), row.text);
  }
  // The 64-character lines of the platform's line option: 48 bytes a line.
  std::string text = ns::base64Encoded(std::string(97, 'x'), {.lineLength = 64});
  // 97 bytes make 33 groups, which is 132 characters. At 64 a line that is 64 + 64 + 4, and the
  // two CR LF pairs add 4 more, giving 136.
  EXPECT_EQ(text.size(), 132u + 4u);
  EXPECT_EQ(text.find("\r\n"), 64u);
  // The search starts at 66, past the first CR LF, and finds the second at 64 + 2 + 64 = 130.
  EXPECT_EQ(text.find("\r\n", 66), 130u);
}

TEST(Base64, StrictReadingOptions) {
  // Each strict option is shown by a row below. The byte 0xA0 becomes skippable, "QQ=" and "QUI=="
  // fail on padding count, "QR==" fails on set unused bits, and text after a zero byte is ignored.
  const ns::Base64Reading strict{.moreBlanks = "\xA0",
                                 .exactPadding = true,
                                 .canonicalEnd = true,
                                 .endAtZeroByte = true};
  // Copies strict and only swaps the alphabet, so "-_8" decodes under url while "+/8" is refused.
  ns::Base64Reading url = strict;
  url.alphabet = ns::Base64Alphabet::UrlSafe;
  // Skipping every byte outside the alphabet; refusing only a lone last character (its bits may
  // be anything).
  ns::Base64Reading skipping;
  skipping.skipOutsideAlphabet = true;
  ns::Base64Reading lone;
  lone.refuseLoneCharacter = true;
  // both starts from skipping and adds two refusals. "QU*JD!R" leaves the lone "R" after "*" and
  // "!" are skipped, so it fails, while "QU*JD!RE" gives four bytes.
  ns::Base64Reading both = skipping;
  both.refuseLoneCharacter = true;
  both.exactPadding = true;
  struct Row {
    std::string text;
    ns::Base64Reading reading;
    std::optional<std::string> bytes;
  } rows[] = {
      {"-_8", url, "\xfb\xff"},
      {"+/8", url, std::nullopt},
      {"-_8", strict, std::nullopt},
      {"QQ= =", strict, "A"},
      {"QQ=", strict, std::nullopt},    // one "=" short
      {"QUI==", strict, std::nullopt},  // one "=" too many
      {"Q===", strict, std::nullopt},   // padding after a lone character
      {"QUJD=", strict, std::nullopt},  // padding after a whole group
      {"QQ==x", strict, std::nullopt},
      {"QR==", strict, std::nullopt},  // unused bits set
      {"QR==", {}, "A"},
      {"QUJDR", strict, std::nullopt},  // a lone last character
      {"Q\xA0Q==", strict, "A"},
      {"Q\xA0Q==", {}, std::nullopt},
      {std::string("QQ==\0garbage", 12), strict, "A"},
      {std::string("QQ==\0", 5), {}, std::nullopt},
      {"Q*Q#=\xA0=", skipping, "A"},
      {"Q*Q", {}, std::nullopt},
      {"QQ==*Q", skipping, std::nullopt},  // data after the padding, whatever lies between
      {"QUJDR", lone, std::nullopt},
      {"QUJDR", {}, "ABC"},
      {"QR", lone, "A"},
      {"QU*JD!R", both, std::nullopt},
      {"QU*JD!RE", both, "ABCD"},
      {"Q*Q=", both, std::nullopt},  // one "=" short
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

TEST(Base64, TheAlphabetsCharacters) {
  EXPECT_TRUE(ns::isBase64Character('+'));
  EXPECT_FALSE(ns::isBase64Character('-'));
  EXPECT_TRUE(ns::isBase64Character('-', ns::Base64Alphabet::UrlSafe));
  EXPECT_FALSE(ns::isBase64Character('='));
  EXPECT_FALSE(ns::isBase64Character('\n'));
}

TEST(Base64, DecodingIntoABufferStopsAtItsEnd) {
  struct Row {
    const char* text;
    std::size_t room;
    ns::Base64Failure failure;
    std::size_t written;
  } rows[] = {
      {"QUJD", 3, ns::Base64Failure::None, 3},
      {"QUJDRA==", 3, ns::Base64Failure::NoRoom, 3},  // the fifth character starts a fourth byte
      {"QUJDRA==", 4, ns::Base64Failure::None, 4},
      {"QUI=", 1, ns::Base64Failure::NoRoom, 1},
      {"QR==", 1, ns::Base64Failure::LeftoverBits, 1},
      {"QUJ*", 3, ns::Base64Failure::NotBase64, 2},
      {"QUJD", 0, ns::Base64Failure::NoRoom, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " into " + std::to_string(row.room));
    // The buffer is filled with 0xEE as a sentinel; room never exceeds 4, so buffer[row.room] is
    // always inside the 8 bytes.
    std::uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    auto decoding =
        ns::base64DecodeInto(row.text, std::span(buffer, row.room), {.requirePadding = true, .canonicalEnd = true});
    EXPECT_EQ(decoding.failure, row.failure);
    EXPECT_EQ(decoding.written, row.written);
    // Checks that the decoder never writes past the span it was given, even when it stops with
    // NoRoom.
    EXPECT_EQ(buffer[row.room], 0xEE);  // nothing past the end
  }
}

}  // namespace
