// Coded bodies through the content decoder, whole and in pieces: the first byte picks the codings,
// the second the size of the pieces and of the output windows; the rest is the body. Decoded at
// once with no bound on work, and a piece at a time with small allowances of work, as the loading
// thread does over its passes, both must give the same bytes, the same damage and the same end
// (a damaged body may show its damage after more or less of its output).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/ContentDecoder.h"

namespace {

// Output beyond this is not compared (a small input may stand for gigabytes).
constexpr std::size_t kMostOutput = 4u << 20;

struct Outcome {
  std::string out;
  bool failed = false;
  bool complete = false;
  bool wantsInput = false;
  bool capped = false;
};

std::unique_ptr<ns::ContentDecoder> make(std::uint8_t pick) {
  static const char* const kCodings[] = {"gzip", "deflate", "deflate, gzip", "gzip, gzip", "gzip, deflate", ""};
  const char* coding = kCodings[pick % 6];
  if (!*coding) return ns::ContentDecoder::forGzipOrZlib();
  bool unknown = false;
  return ns::ContentDecoder::forEncoding(coding, &unknown);
}

// Takes all it can; false once past kMostOutput.
bool drain(ns::ContentDecoder& decoder, std::size_t window, std::size_t work, Outcome& o) {
  std::vector<char> buffer(window);
  for (;;) {
    if (work) decoder.allowWork(work);
    std::size_t n = decoder.decode(buffer.data(), buffer.size());
    o.out.append(buffer.data(), n);
    if (o.out.size() > kMostOutput) return false;
    if (n == 0 && !decoder.hasBacklog()) return true;
  }
}

Outcome run(std::uint8_t pick, const std::uint8_t* body, std::size_t size, std::size_t piece, std::size_t window,
            std::size_t work) {
  Outcome o;
  auto decoder = make(pick);
  for (std::size_t at = 0; at < size && !o.capped; at += piece) {
    if (!decoder->wantsInput()) break;
    decoder->feed(reinterpret_cast<const char*>(body + at), std::min(piece, size - at));
    o.capped = !drain(*decoder, window, work, o);
  }
  o.failed = decoder->failed();
  o.complete = decoder->complete();
  o.wantsInput = decoder->wantsInput();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t pick = data[0];
  const std::size_t piece = 1 + data[1] % 64, window = 1 + (data[1] >> 2) * 97;
  const std::uint8_t* body = data + 2;
  size -= 2;
  Outcome whole = run(pick, body, size, size ? size : 1, 64 << 10, 0);
  Outcome pieces = run(pick, body, size, piece, window, 1 + (data[1] % 7) * 300);
  // Whatever came out is the start of the same body.
  std::size_t n = std::min(whole.out.size(), pieces.out.size());
  if (whole.out.compare(0, n, pieces.out, 0, n) != 0) __builtin_trap();
  if (whole.capped || pieces.capped) return 0;
  if (whole.failed != pieces.failed) __builtin_trap();
  // Damage may show before or after some output, as the pieces fall; a body read whole is the same.
  if (!whole.failed && (whole.out != pieces.out || whole.complete != pieces.complete ||
                        whole.wantsInput != pieces.wantsInput))
    __builtin_trap();
  if (whole.failed && whole.complete) __builtin_trap();
  return 0;
}
