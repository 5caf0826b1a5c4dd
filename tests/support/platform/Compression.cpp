// compressedBytes: one deflate call over the whole input; gzipAfterEmptyBlocks and
// deflateAfterEmptyDynamicBlocks: streams put together by hand.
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

namespace {
// Deflate's bit order: fields from their lowest bit, Huffman codes from their highest.
class BitWriter {
 public:
  explicit BitWriter(ns::Bytes& out) : out_(out) {}
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit((value >> i) & 1);
  }
  void code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  void align() { used_ = 8; }

 private:
  void bit(std::uint32_t b) {
    if (used_ == 8) {
      out_.push_back(0);
      used_ = 0;
    }
    out_.back() = static_cast<std::uint8_t>(out_.back() | (b << used_));
    ++used_;
  }
  ns::Bytes& out_;
  int used_ = 8;
};
// An empty block with dynamic Huffman codes, not the last.
void emptyDynamicBlock(BitWriter& w) {
  // The code-length code: 18 (a run of zeros) as "0", 0 as "10", 1 as "11"; their lengths go out in
  // deflate's order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
  static const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  w.bits(0, 1);   // not the last block
  w.bits(2, 2);   // dynamic Huffman codes
  w.bits(0, 5);   // 257 literal/length codes
  w.bits(0, 5);   // 1 distance code
  w.bits(14, 4);  // 18 code-length codes
  for (int symbol : order) w.bits(symbol == 18 ? 1 : symbol == 0 || symbol == 1 ? 2 : 0, 3);
  // 256 literal lengths of zero (runs of 138 and 118), end-of-block's length 1, no distance.
  w.code(0, 1);
  w.bits(138 - 11, 7);
  w.code(0, 1);
  w.bits(118 - 11, 7);
  w.code(3, 2);
  w.code(2, 2);
  w.code(0, 1);  // the block's only symbol: end of block
}

void adler32Trailer(ns::Bytes& out, const ns::Bytes& input) {
  uLong sum = adler32(adler32(0, nullptr, 0), input.data(), static_cast<uInt>(input.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(sum >> shift));
}
}  // namespace

ns::Bytes deflateAfterEmptyDynamicBlocks(const ns::Bytes& input, std::size_t emptyBlocks) {
  ns::Bytes out = {0x78, 0x01};
  out.reserve(out.size() + emptyBlocks * 12 + input.size() + 64);
  BitWriter w(out);
  for (std::size_t i = 0; i < emptyBlocks; ++i) emptyDynamicBlock(w);
  // An empty stored block brings the stream to a byte boundary, where the input's own blocks go.
  w.bits(0, 3);
  w.align();
  out.insert(out.end(), {0x00, 0x00, 0xff, 0xff});
  ns::Bytes raw = compressedBytes(input, -15);
  out.insert(out.end(), raw.begin(), raw.end());
  adler32Trailer(out, input);
  return out;
}

ns::Bytes deflateWithEmptyDynamicBlocksBefore(const ns::Bytes& input, std::size_t blocksPerByte) {
  ns::Bytes out = {0x78, 0x01};
  out.reserve(out.size() + input.size() * (blocksPerByte * 12 + 6) + 16);
  BitWriter w(out);
  for (std::uint8_t byte : input) {
    for (std::size_t i = 0; i < blocksPerByte; ++i) emptyDynamicBlock(w);
    // A stored block of that one byte, not the last.
    w.bits(0, 3);
    w.align();
    out.insert(out.end(), {0x01, 0x00, 0xfe, 0xff, byte});
  }
  // The last block: stored, empty.
  w.bits(1, 3);
  w.align();
  out.insert(out.end(), {0x00, 0x00, 0xff, 0xff});
  adler32Trailer(out, input);
  return out;
}

}  // namespace testing
