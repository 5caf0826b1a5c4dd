// Chunked bodies: the input after its first byte read as a body's bytes off the wire, in pieces
// whose length the first byte sets, as the HTTP library hands them on. No exception, the body
// handed on is never longer than what came in, and nothing comes after the body ended or failed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/net/ChunkedBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t step = data[0] + 1u;
  std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  ns::ChunkedBody chunked;
  std::size_t body = 0;
  for (std::size_t at = 0; at < wire.size(); at += step) {
    std::string_view in = wire.substr(at, step);
    bool over = chunked.ended() || chunked.failed();
    while (!in.empty()) {
      std::size_t before = in.size();
      std::string_view piece = chunked.next(in);
      if (over && !piece.empty()) __builtin_trap();
      if (piece.size() > before - in.size()) __builtin_trap();
      body += piece.size();
      if (chunked.ended() || chunked.failed()) break;
      if (in.size() == before) __builtin_trap();  // no progress
    }
  }
  if (body > wire.size()) __builtin_trap();
  return 0;
}
