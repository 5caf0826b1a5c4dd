// Status and result codes from outside: the bytes as a code's text, and as JSON whose members are
// each read through every answer-field reader (code, flag, count, text, number, amount). A text read as a
// code is that code's one decimal spelling, blanks around it aside; a JSON text member likewise. A
// JSON number's amount is that of the text it was written as, and its text is that text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/ResultCode.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/JSONSerialization.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A code read from `text` is spelt there exactly as its decimal form, blanks around it aside.
void checkSpelling(std::string_view text) {
  const auto code = ns::resultCodeOfText(text);
  if (!code) return;
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (std::to_string(*code) != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkSpelling(std::string_view(reinterpret_cast<const char*>(data), size));
  ns::Value answer = ns::JSONSerialization::JSONObjectWithData(ns::Bytes(data, data + size), 1u | 2u | 4u);
  (void)ns::resultCode(answer);  // any value: read without a fault
  if (auto members = answer.dictionary())
    for (const auto& [key, value] : *members) {
      const auto code = ns::resultCode(value);
      if (const std::string* text = value.string()) {
        checkSpelling(*text);
        if (code != ns::resultCodeOfText(*text)) __builtin_trap();  // a text member reads as its text
      }
      (void)ns::answerFlag(value);
      (void)ns::answerCount(value);
      // A number's text is the one it was written as: read back, it is the same value.
      const auto text = ns::answerText(value);
      if (const ns::Number* n = value.number(); n && !n->isBool()) {
        if (!text) __builtin_trap();  // every number the reader makes has its written text
        const ns::Value again = ns::JSONSerialization::JSONObjectWithData(*text, 4u);
        if (!again.isEqual(value) || again.hash() != value.hash()) __builtin_trap();
      }
      (void)ns::answerNumber(value);
      // An amount is never below zero, nor read from a number below zero ("-0.001", -0).
      const auto amount = ns::answerAmount(value);
      if (amount && amount->cents() < 0) __builtin_trap();
      const ns::Number* number = value.number();
      if (amount && number && !number->isBool() && std::signbit(number->doubleValue())) __builtin_trap();
      // A floating-point number (JSON -0 included) is no code.
      if (code && number && number->isFloatingPoint()) __builtin_trap();
      // The text a number keeps is the one number it was read from, and its amount is that text's.
      if (const std::string_view written = value.writtenNumberText(); !written.empty()) {
        const ns::Value again = ns::JSONSerialization::JSONObjectWithData(written, 4u);
        if (!again.number() || again.writtenNumberText() != written || again.number()->compare(*number) != 0 ||
            std::signbit(again.number()->doubleValue()) != std::signbit(number->doubleValue()))
          __builtin_trap();
        if (amount != ns::answerAmount(ns::Value(std::string(written)))) __builtin_trap();
      }
    }
  return 0;
}
