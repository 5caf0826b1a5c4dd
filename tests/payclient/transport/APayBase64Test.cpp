// The payment client's reading of base64 texts from the network (cashier options, a cashier
// exit's result): the platform's codec with padding required and blanks skipped.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "payclient/transport/APayBase64.h"

namespace {

struct Row {
  const char* name;
  std::string text;
  std::optional<std::string> bytes;  // nothing: not base64
};

const Row kRows[] = {
    {"empty", "", ""},
    {"padded groups", "Zm9vYmE=", "fooba"},
    {"two padding characters", "Zm9vYg==", "foob"},
    {"whole groups", "Zm9vYmFy", "foobar"},
    {"line feeds between lines", "Zm9v\nYmFy", "foobar"},
    {"CR LF between lines", "Zm9v\r\nYmFy\r\n", "foobar"},
    {"a blank at the end", "Zm9v ", "foo"},
    {"unused bits are ignored", "QR==", "A"},
    {"the URL alphabet is not read", "-_8=", std::nullopt},
    {"plus and slash", "+/8=", "\xfb\xff"},
    {"a character outside the alphabet", "Zm9v*mFy", std::nullopt},
    {"a letter beyond ASCII", "Zm\xc3\xa9v", std::nullopt},
    {"a zero byte", std::string("QQ==\0", 5), std::nullopt},
    {"data after the padding", "QQ==QQ==", std::nullopt},
    {"three padding characters", "Q===", std::nullopt},
    {"padding alone", "=", std::nullopt},
    // A last group left short is refused rather than dropped, so a cut text never reads as a
    // shorter one.
    {"an unpadded last group", "Zm9vYg", std::nullopt},
    {"an unpadded lone group", "QQ", std::nullopt},
    {"a group one padding short", "QQ=", std::nullopt},
    // Blanks are skipped wherever they stand.
    {"a blank inside a line", "Zm9v YmFy", "foobar"},
    {"a tab", "Zm9v\tYmFy", "foobar"},
    {"a blank between the padding", "QQ= =", "A"},
};

TEST(APayBase64Test, ReadsStandardPaddedBase64) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    auto bytes = apBase64Decode(row.text);
    EXPECT_EQ(bytes.has_value(), row.bytes.has_value());
    if (bytes && row.bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *row.bytes);
    }
  }
}

}  // namespace
