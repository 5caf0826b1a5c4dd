// The readers of an answer's fields, each of its kind: codes, flags and counts are read wholly or
// not at all, texts as they are, amounts exactly and never below zero.
#include "platform/foundation/AnswerFields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/foundation/JSONSerialization.h"
#include "support/text/AnswerCodeTexts.h"

namespace {

// The value of one member as a server's JSON text writes it.
ns::Value fromJSON(const std::string& number) {
  return ns::JSONSerialization::JSONObjectWithData("{\"v\":" + number + "}")["v"];
}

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

// An id a server writes as a JSON number is read as the text it was written as, never as its
// double's text; a number with no written text (a script's, a stored file's) is a text only when
// it is exactly that number, else no text at all.
TEST(AnswerFieldsTest, IdsAreReadAsTheTextTheyWereWrittenAs) {
  const struct {
    const char* json;
    std::optional<std::string> text;
  } written[] = {
      {"9007199254740993", "9007199254740993"},
      {"18446744073709551616", "18446744073709551616"},
      {"20240601123456789012", "20240601123456789012"},
      {"20240601123456789013", "20240601123456789013"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"1.10", "1.10"},
      {"1e2", "1e2"},
      {"-0", "-0"},
      {"0.1", "0.1"},
      {"120", "120"},
      {"\"20240601123456789012\"", "20240601123456789012"},
      {"true", "1"},
      {"null", std::nullopt},
  };
  for (const auto& c : written) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ns::answerText(fromJSON(c.json)), c.text);
  }
  const struct {
    const char* name;
    ns::Value value;
    std::optional<std::string> text;
  } unwritten[] = {
      {"the double 2^53, which 2^53 + 1 reads as too", ns::Value(9007199254740992.0), std::nullopt},
      {"the double of 20 digits", ns::Value(20240601123456789012.0), std::nullopt},
      {"the double of 23 digits", ns::Value(12345678901234567890123.0), std::nullopt},
      {"the double 2^53 - 1", ns::Value(9007199254740991.0), "9007199254740991"},
      {"the unsigned 2^64 - 1", ns::Value(18446744073709551615ULL), "18446744073709551615"},
      {"the double 1.1", ns::Value(1.1), "1.1"},
      {"a double of seventeen digits", ns::Value(0.30000000000000004), std::nullopt},
  };
  for (const auto& c : unwritten) {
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
      {"past the half cent", ns::Value("0.12500000000000001"), 13},
      {"letters after", ns::Value("6abc"), std::nullopt},
      {"thousands comma", ns::Value("6,000"), std::nullopt},
      {"negative text", ns::Value("-1"), std::nullopt},
      {"negative number", ns::Value(-0.5), std::nullopt},
      // Below zero, though its cents round to none.
      {"negative thousandth text", ns::Value("-0.001"), std::nullopt},
      {"negative thousandth number", ns::Value(-0.001), std::nullopt},
      {"negative zero text", ns::Value(" -0"), std::nullopt},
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

// Numbers as a server's JSON writes them: "-0" is no code, flag or count, and "-0" or "-0.001" no
// amount, though each is zero to the cent; an amount is read as written, not as its double.
TEST(AnswerFieldsTest, JSONNumbersAreReadAsWritten) {
  const struct {
    const char* json;
    std::optional<std::int64_t> code;
    std::optional<bool> flag;
    std::optional<std::int64_t> cents;
    std::optional<double> number;
  } cases[] = {
      {"0", 0, false, 0, 0.0},
      {"-0", std::nullopt, std::nullopt, std::nullopt, 0.0},
      {"1", 1, true, 100, 1.0},
      {"-1", -1, std::nullopt, std::nullopt, -1.0},
      {"1.0", std::nullopt, std::nullopt, 100, 1.0},
      {"1e3", std::nullopt, std::nullopt, 100000, 1000.0},
      {"-0.001", std::nullopt, std::nullopt, std::nullopt, -0.001},
      {"-0.0", std::nullopt, std::nullopt, std::nullopt, 0.0},
      {"0.125", std::nullopt, std::nullopt, 12, 0.125},
      // Its double is 0.125, but as written it is past the half cent.
      {"0.12500000000000001", std::nullopt, std::nullopt, 13, 0.125},
      {"1e-7", std::nullopt, std::nullopt, 0, 1e-7},
      {"12.345", std::nullopt, std::nullopt, 1234, 12.345},
      {"100", 100, std::nullopt, 10000, 100.0},
      {"0.135", std::nullopt, std::nullopt, 14, 0.135},
      {"100000000000000000000", std::nullopt, std::nullopt, std::numeric_limits<std::int64_t>::max(), 1e20},
      // 43 digits just below the half cent: its cents come once from all of them.
      {"0.01499999999999999999999999999999999999999999", std::nullopt, std::nullopt, 1, 0.015},
      {"true", std::nullopt, true, std::nullopt, std::nullopt},
      {"1e400", std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // no JSON at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const ns::Value value = fromJSON(c.json);
    EXPECT_EQ(ns::answerCode(value), c.code);
    EXPECT_EQ(ns::answerFlag(value), c.flag);
    EXPECT_EQ(ns::answerCount(value), c.code && *c.code >= 0 ? std::optional<std::uint64_t>(*c.code) : std::nullopt);
    const std::optional<ns::Money> amount = ns::answerAmount(value);
    EXPECT_EQ(amount ? std::optional<std::int64_t>(amount->cents()) : std::nullopt, c.cents);
    EXPECT_EQ(ns::answerNumber(value), c.number);
  }
}

// A number that is no amount (a time, a share) is read wholly too: a text is one decimal number
// and nothing else, blanks around it aside; past the double range it is infinite.
TEST(AnswerFieldsTest, ANumberIsWhollyOneDecimalNumber) {
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    ns::Value value;
    std::optional<double> number;
  } cases[] = {
      {"integer text", ns::Value("1767229200000"), 1767229200000.0},
      {"blanks", ns::Value(" 2.5\n"), 2.5},
      {"signs", ns::Value("-1.5e2"), -150.0},
      {"plus", ns::Value("+.5"), 0.5},
      {"point last", ns::Value("3."), 3.0},
      {"beyond a double", ns::Value("1e400"), infinity},
      {"below a double", ns::Value("-1e400"), -infinity},
      {"number", ns::Value(42), 42.0},
      {"fraction", ns::Value(0.25), 0.25},
      {"letters after", ns::Value("3600000abc"), std::nullopt},
      {"blank and letters", ns::Value(" 1000x"), std::nullopt},
      {"hex", ns::Value("0x1p40"), std::nullopt},
      {"bare exponent", ns::Value("1e"), std::nullopt},
      {"point alone", ns::Value("."), std::nullopt},
      {"nan", ns::Value("nan"), std::nullopt},
      {"inf", ns::Value("inf"), std::nullopt},
      {"empty", ns::Value(""), std::nullopt},
      {"two numbers", ns::Value("1 2"), std::nullopt},
      {"true", ns::Value(true), std::nullopt},
      {"null", ns::Value::null(), std::nullopt},
      {"absent", ns::Value(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ns::answerNumber(c.value), c.number);
  }
}

}  // namespace
