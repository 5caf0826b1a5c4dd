// Status and result codes from outside: the bytes as a code's text, and as JSON whose members are
// each read through every answer-field reader (code, flag, count, text, amount).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/ResultCode.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/JSONSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::resultCodeOfText(std::string_view(reinterpret_cast<const char*>(data), size));
  ns::Value answer = ns::JSONSerialization::JSONObjectWithData(ns::Bytes(data, data + size), 1u | 2u | 4u);
  ns::resultCode(answer);
  if (auto members = answer.dictionary())
    for (const auto& [key, value] : *members) {
      ns::resultCode(value);
      ns::answerFlag(value);
      ns::answerCount(value);
      ns::answerText(value);
      ns::answerAmount(value);
    }
  return 0;
}
