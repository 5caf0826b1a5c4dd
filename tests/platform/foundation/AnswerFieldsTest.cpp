// The readers of an answer's fields, each of its kind: codes, flags and counts are read wholly or
// not at all, texts as they are, amounts exactly and never below zero.
#include "platform/foundation/AnswerFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/text/AnswerCodeTexts.h"

namespace {

TEST(AnswerFieldsTest, EveryCodeTextReadsAsTheTableSaysThroughEachReader) {
  for (const auto& c : answertexts::codeTexts()) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ns::answerCode(c.value), c.code);
    EXPECT_EQ(ns::isAnswerCode(c.value, 1), c.code == 1);
    EXPECT_EQ(ns::answerFlag(c.value), c.flag);
    const std::optional<std::uint64_t> count =
        c.code && *c.code >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*c.code)) : std::nullopt;
    EXPECT_EQ(ns::answerCount(c.value), count);
  }
}

TEST(AnswerFieldsTest, ACountIsNeverNegativeAndReachesTheLargestCode) {
  EXPECT_EQ(ns::answerCount(ns::Value("-1")), std::nullopt);
  EXPECT_EQ(ns::answerCount(ns::Value(-1)), std::nullopt);
  EXPECT_EQ(ns::answerCount(ns::Value("9223372036854775807")), 9223372036854775807ull);
  EXPECT_EQ(ns::answerCount(ns::Value("9223372036854775808")), std::nullopt);
}

TEST(AnswerFieldsTest, TextsAreTakenAsTheyAreAndNumbersAsTheirDecimalText) {
  const struct {
    const char* name;
    ns::Value value;
    std::optional<std::string> text;
  } cases[] = {
      {"text", ns::Value(" 1abc "), " 1abc "},
      {"empty", ns::Value(""), ""},
      {"integer", ns::Value(120), "120"},
      {"fraction", ns::Value(1.5), "1.5"},
      {"null", ns::Value::null(), std::nullopt},
      {"absent", ns::Value(), std::nullopt},
      {"array", ns::Value(ns::Array({ns::Value(1)})), std::nullopt},
      {"dictionary", ns::Value(ns::Dictionary{{"a", 1}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ns::answerText(c.value), c.text);
  }
}

TEST(AnswerFieldsTest, AnAmountIsWhollyOneNumberNotBelowZero) {
  const struct {
    const char* name;
    ns::Value value;
    std::optional<std::int64_t> cents;
  } cases[] = {
      {"text", ns::Value("12.5"), 1250},
      {"blanks", ns::Value(" 6 "), 600},
      {"integer", ns::Value(30), 3000},
      {"fraction", ns::Value(0.99), 99},
      {"zero", ns::Value("0"), 0},
      {"half cent to even", ns::Value("0.125"), 12},
      {"letters after", ns::Value("6abc"), std::nullopt},
      {"thousands comma", ns::Value("6,000"), std::nullopt},
      {"negative text", ns::Value("-1"), std::nullopt},
      {"negative number", ns::Value(-0.5), std::nullopt},
      {"empty", ns::Value(""), std::nullopt},
      {"true", ns::Value(true), std::nullopt},
      {"null", ns::Value::null(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ns::Money> amount = ns::answerAmount(c.value);
    EXPECT_EQ(amount ? std::optional<std::int64_t>(amount->cents()) : std::nullopt, c.cents);
  }
}

}  // namespace
