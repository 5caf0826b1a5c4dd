// compressedBytes: one deflate call over the whole input; gzipAfterEmptyBlocks: a gzip stream put
// together by hand.
#include "support/platform/Compression.h"

#include <zlib.h>

namespace testing {

ns::Bytes compressedBytes(const ns::Bytes& input, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  ns::Bytes out(deflateBound(&stream, static_cast<uLong>(input.size())) + 32);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : ns::Bytes();
}

ns::Bytes gzipAfterEmptyBlocks(const ns::Bytes& input, std::size_t emptyBlocks) {
  ns::Bytes out = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  out.reserve(out.size() + emptyBlocks * 5 + input.size() + 64);
  // A stored block that is not the last, with no bytes: header bits, padding, LEN 0, NLEN.
  for (std::size_t i = 0; i < emptyBlocks; ++i) out.insert(out.end(), {0x00, 0x00, 0x00, 0xff, 0xff});
  ns::Bytes raw = compressedBytes(input, -15);
  out.insert(out.end(), raw.begin(), raw.end());
  uLong crc = crc32(0, input.data(), static_cast<uInt>(input.size()));
  for (std::uint32_t v : {static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(input.size())})
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  return out;
}

}  // namespace testing
