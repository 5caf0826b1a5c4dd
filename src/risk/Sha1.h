// The risk-control SDK's own SHA-1 (the Secure Hash Standard digest, bit for bit) and lower-case
// hex text, over ByteBuffers. The SDK hashes its device fingerprint and sensor list with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "risk/ByteBuffer.h"

namespace risk {

inline constexpr std::size_t kSha1DigestLength = 20;

// The running state of one digest.
struct Sha1Context {
  std::uint32_t state[5];
  std::uint32_t countLow;   // message length in bits, low half
  std::uint32_t countHigh;  // and high half
  std::uint32_t block[16];  // the current block, big-endian words
  std::uint32_t blockBytes; // bytes held in the current block (0-63)
};

void sha1Init(Sha1Context& context);
void sha1Update(Sha1Context& context, const void* bytes, std::size_t length);
// Pads, writes the 20-byte digest and leaves the block empty.
void sha1Final(Sha1Context& context, std::uint8_t digest[kSha1DigestLength]);

// One-shot SHA-1 of the bytes into `digest`.
void Sha1Digest(const void* bytes, std::size_t length, std::uint8_t digest[kSha1DigestLength]);
// A new 20-byte buffer with the digest of the buffer's bytes.
ByteBuffer sha1OfBuffer(const ByteBuffer& input);

// Two lower-case hex digits per byte into `out`. -1 (nothing written) when *outLength is less
// than twice the input length; otherwise 0 with *outLength set to twice the input length. An
// empty input writes one zero byte (when there is room) and sets *outLength to 0.
int hexEncodeLower(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t* outLength);
// A new buffer of length 2n with the hex text of the n input bytes, a zero byte after it in its block.
ByteBuffer hexOfBuffer(const ByteBuffer& input);

}  // namespace risk
