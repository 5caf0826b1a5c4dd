/*
 * Computes SHA-1 digests incrementally. sha1Init sets the state; sha1Update counts bits and feeds
 * bytes one at a time into a 64-byte block packed as sixteen big-endian words, compressing each
 * full block; sha1Final pads, appends the bit count and writes the 20-byte digest. Sha1Digest and
 * sha1OfBuffer run the three in that order, and hexOfBuffer turns a buffer into lowercase hex
 * text.
 */
#include "risk/Sha1.h"

namespace risk {

namespace {

// Called only with shifts of 1, 5 and 30; a shift of 0 would shift right by 32.
constexpr std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void compress(Sha1Context& c) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = c.block[i];
  // Expands the 16 block words to 80, each made from four earlier words and rotated by one.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  // cc holds state[2] because c already names the context.
  std::uint32_t a = c.state[0], b = c.state[1], d = c.state[3], e = c.state[4], cc = c.state[2];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & cc) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ cc ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & cc) | (b & d) | (cc & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ cc ^ d;
      k = 0xCA62C1D6;
    }
    std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = cc;
    cc = rotl(b, 30);
    b = a;
    a = t;
  }
  c.state[0] += a;
  c.state[1] += b;
  c.state[2] += cc;
  c.state[3] += d;
  c.state[4] += e;
}

void putByte(Sha1Context& c, std::uint8_t byte) {
  // Byte n of the block goes to word n / 4 at shift 24 - 8 * (n % 4): byte 5 lands in word 1 at
  // bits 16..23. The word is cleared at its first byte because it still holds the previous block.
  std::uint32_t word = c.blockBytes / 4;
  std::uint32_t shift = 24 - 8 * (c.blockBytes % 4);
  if (c.blockBytes % 4 == 0) c.block[word] = 0;
  c.block[word] |= static_cast<std::uint32_t>(byte) << shift;
  if (++c.blockBytes == 64) {
    compress(c);
    c.blockBytes = 0;
  }
}

}  // namespace

void sha1Init(Sha1Context& c) {
  c.state[0] = 0x67452301;
  c.state[1] = 0xEFCDAB89;
  c.state[2] = 0x98BADCFE;
  c.state[3] = 0x10325476;
  c.state[4] = 0xC3D2E1F0;
  c.countLow = c.countHigh = 0;
  for (auto& w : c.block) w = 0;
  c.blockBytes = 0;
}

void sha1Update(Sha1Context& c, const void* bytes, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
  std::uint32_t before = c.countLow;
  // The bit count is kept as two 32-bit halves, and a wrap of the low half carries one into the
  // high half: a low half of 0xFFFFFFF8 plus 8 bits becomes 0, and the high half goes up by 1.
  c.countLow += static_cast<std::uint32_t>(bits);
  c.countHigh += static_cast<std::uint32_t>(bits >> 32) + (c.countLow < before ? 1 : 0);
  for (std::size_t i = 0; i < length; ++i) putByte(c, p[i]);
}

void sha1Final(Sha1Context& c, std::uint8_t digest[kSha1DigestLength]) {
  std::uint32_t high = c.countHigh, low = c.countLow;
  putByte(c, 0x80);
  // Zeros up to 56 bytes in the block (through an extra block when fewer than 8 bytes are left).
  while (c.blockBytes != 56) putByte(c, 0);
  // The bit count taken before padding goes out high word first, most significant byte first, and
  // completes the block at 64 bytes: 55 bytes of data fit in one final block, while 56 need two.
  for (int i = 3; i >= 0; --i) putByte(c, static_cast<std::uint8_t>(high >> (8 * i)));
  for (int i = 3; i >= 0; --i) putByte(c, static_cast<std::uint8_t>(low >> (8 * i)));
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(c.state[i / 4] >> (24 - 8 * (i % 4)));
  c.blockBytes = 0;
}

void Sha1Digest(const void* bytes, std::size_t length, std::uint8_t digest[kSha1DigestLength]) {
  Sha1Context c;
  sha1Init(c);
  sha1Update(c, bytes, length);
  sha1Final(c, digest);
}

ByteBuffer sha1OfBuffer(const ByteBuffer& input) {
  ByteBuffer out = ByteBuffer::zeroed(kSha1DigestLength);
  Sha1Digest(input.data(), input.length(), out.data());
  return out;
}

int hexEncodeLower(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t* outLength) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Fails with -1 for a null outLength, for an input whose doubled length would overflow, or for
  // room of less than two characters per byte.
  if (!outLength || inLength > (static_cast<std::size_t>(-1) >> 1) || *outLength < inLength * 2) return -1;
  if (inLength == 0) {
    if (out && *outLength > 0) out[0] = 0;
    *outLength = 0;
    return 0;
  }
  for (std::size_t i = 0; i < inLength; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(kDigits[in[i] >> 4]);
    out[2 * i + 1] = static_cast<std::uint8_t>(kDigits[in[i] & 15]);
  }
  *outLength = inLength * 2;
  return 0;
}

ByteBuffer hexOfBuffer(const ByteBuffer& input) {
  // One spare byte holds a terminating zero: a 20-byte digest gets a 41-byte block and ends as 40
  // characters with length 40.
  ByteBuffer out = ByteBuffer::zeroed(input.length() * 2 + 1);
  std::size_t length = out.length();
  hexEncodeLower(input.data(), input.length(), out.data(), &length);
  out.resize(input.length() * 2);  // the block keeps its zero byte after the text
  return out;
}

}  // namespace risk
