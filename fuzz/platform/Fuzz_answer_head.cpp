// Answer heads: the input's lines (each with its line end) handed to the head reader one by one,
// as the HTTP library hands them on. No exception, and what it keeps stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/net/AnswerHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ns::AnswerHead head;
  std::size_t taken = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, end - at);
    taken += line.size();
    ns::AnswerHead::Line kind = head.take(line);
    if (kind == ns::AnswerHead::Line::Refused) {
      if (taken <= ns::AnswerHead::kMaxBytes) __builtin_trap();
      break;
    }
    if (head.fields.size() > ns::AnswerHead::kMaxFields) __builtin_trap();
    if (head.status < 0 || head.status > 999) __builtin_trap();
    for (const auto& [name, value] : head.fields)
      if (name.empty() || value.size() > ns::AnswerHead::kMaxBytes) __builtin_trap();
    at = end;
  }
  return 0;
}
