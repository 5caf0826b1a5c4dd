// Chunked bodies: the input after its first byte read as a body's bytes off the wire, once whole
// and once in pieces whose length the first byte sets, as the HTTP library hands them on. No
// exception, the body handed on is never longer than what came in, nothing comes after the body
// ended or failed, and the pieces give the same body and the same end as the whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/ChunkedBody.h"

namespace {

struct Read {
  std::string body;
  bool ended = false;
  bool failed = false;
};

// Feeds `wire` to a reader `step` bytes at a time.
Read readInPieces(std::string_view wire, std::size_t step) {
  ns::ChunkedBody chunked;
  Read read;
  for (std::size_t at = 0; at < wire.size(); at += step) {
    std::string_view in = wire.substr(at, step);
    const bool over = chunked.ended() || chunked.failed();
    while (!in.empty()) {
      const std::size_t before = in.size();
      const std::string_view piece = chunked.next(in);
      if (over && !piece.empty()) __builtin_trap();
      if (piece.size() > before - in.size()) __builtin_trap();
      read.body.append(piece);
      if (chunked.ended() || chunked.failed()) break;
      if (in.size() == before) __builtin_trap();  // no progress
    }
  }
  read.ended = chunked.ended();
  read.failed = chunked.failed();
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] + 1u;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Read whole = readInPieces(wire, wire.size() + 1);
  const Read pieces = readInPieces(wire, step);
  if (whole.body.size() > wire.size()) __builtin_trap();
  if (pieces.body != whole.body || pieces.ended != whole.ended || pieces.failed != whole.failed) __builtin_trap();
  return 0;
}
