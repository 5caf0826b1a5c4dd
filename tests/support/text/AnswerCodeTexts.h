// The forms a server may write in a code or flag field of its answer, and what each is as a code
// and as a flag. The tests of every reader and screen that reads such a field run this one table,
// so that the screens are seen to read alike.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/core/Value.h"

namespace answertexts {

struct CodeText {
  const char* id;  // a test-name fragment
  ns::Value value;
  std::optional<std::int64_t> code;  // what it is as a code, if one at all
  std::optional<bool> flag;          // what it is as a flag, if one at all
};

// Test names and failure lines show the form by its name.
inline void PrintTo(const CodeText& text, std::ostream* out) { *out << text.id; }

inline std::vector<CodeText> codeTexts() {
  return {
      {"text1", ns::Value("1"), 1, true},
      {"number1", ns::Value(1), 1, true},
      {"blankText1", ns::Value(" 1"), 1, true},
      {"text0", ns::Value("0"), 0, false},
      {"number0", ns::Value(0), 0, false},
      {"text2", ns::Value("2"), 2, std::nullopt},
      {"number2", ns::Value(2), 2, std::nullopt},
      {"textMinus9", ns::Value("-9"), -9, std::nullopt},
      {"oneAndLetters", ns::Value("1abc"), std::nullopt, std::nullopt},
      {"twoAndLetters", ns::Value("2abc"), std::nullopt, std::nullopt},
      {"threeAndLetters", ns::Value("3abc"), std::nullopt, std::nullopt},
      {"E1001", ns::Value("E1001"), std::nullopt, std::nullopt},
      {"empty", ns::Value(""), std::nullopt, std::nullopt},
      {"hex", ns::Value("0x1f"), std::nullopt, std::nullopt},
      {"textFraction", ns::Value("1.5"), std::nullopt, std::nullopt},
      {"numberFraction", ns::Value(1.9), std::nullopt, std::nullopt},
      {"jsonTrue", ns::Value(true), std::nullopt, true},
      {"jsonFalse", ns::Value(false), std::nullopt, false},
      {"jsonNull", ns::Value::null(), std::nullopt, std::nullopt},
      {"doubleZero", ns::Value("00"), std::nullopt, std::nullopt},
      {"plusOne", ns::Value("+1"), std::nullopt, std::nullopt},
      {"yes", ns::Value("Y"), std::nullopt, std::nullopt},
  };
}

}  // namespace answertexts
