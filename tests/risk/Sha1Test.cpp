// The risk-control SDK's SHA-1 against the published vectors and the block boundaries, its hex
// text, the string road its fingerprint hash takes, and the byte buffer under them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/core/Exception.h"
#include "platform/security/Digest.h"
#include "platform/security/Hex.h"
#include "risk/ByteBuffer.h"
#include "risk/Sha1.h"

namespace {

using risk::ByteBuffer;

// Every digest in this file is formatted here, and the expected digests are written in lowercase,
// so this formatter must give lowercase hex for the published vectors to compare equal.
std::string hexOf(const std::uint8_t* d, std::size_t n) { return cc::hexString(d, n); }

// Passes data() and size(), so every byte is hashed, including embedded zero bytes; this one-shot
// road is the reference that the C-string road below is measured against.
std::string sha1Hex(const std::string& message) {
  std::uint8_t digest[risk::kSha1DigestLength];
  risk::Sha1Digest(message.data(), message.size(), digest);
  return hexOf(digest, sizeof digest);
}

// The fingerprint road: the UTF-8 bytes up to the first zero, digest, hex, text.
std::string sha1FromString(const std::string& s) {
  // fromCString reads only up to the terminating zero, so any byte after an embedded NUL never
  // reaches the digest.
  ByteBuffer input = ByteBuffer::fromCString(s.c_str());
  ByteBuffer digest = risk::sha1OfBuffer(input);
  ByteBuffer hex = risk::hexOfBuffer(digest);
  // Reading the hex as a C string depends on hexOfBuffer placing a zero byte right after the
  // digits, which HexEncoding checks; a 20-byte digest gives 40 characters.
  return std::string(reinterpret_cast<const char*>(hex.data()));
}

// Every published vector goes through both the one-shot function and the buffer road; none of them
// contains a zero byte, so both roads must give the same published digest.
TEST(Sha1Test, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
  };
  for (const auto& c : cases) {
    // The message size is streamed as the failure note because the million-character case would be
    // unreadable if printed.
    EXPECT_EQ(sha1Hex(c.message), c.digest) << c.message.size();
    EXPECT_EQ(sha1FromString(c.message), c.digest);
  }
}

TEST(Sha1Test, BlockBoundariesMatchAnotherImplementation) {
  // 55 bytes leave room for the length in the same block, 56 need a second one; 63, 64, 65 and
  // their multiples cross whole blocks.
  for (std::size_t n : {0, 1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000}) {
    // Starts from zero bytes and overwrites them all, so a length of 0 still yields an empty
    // message that is hashed.
    std::string m(n, '\0');
    // The bytes cycle through a to z, so the data is not one repeated value; the reference digest
    // from cc::sha1 gets the identical string.
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(sha1Hex(m), cc::hexString(cc::sha1(m))) << n;
  }
}

// Feeds one message in random pieces to check that the context's partial-block buffering gives the
// same digest as one whole pass.
TEST(Sha1Test, PiecewiseUpdatesGiveTheSameDigest) {
  // A fixed seed makes both the message bytes and the chunk sizes repeatable, so a failing round
  // can be replayed.
  std::mt19937 rng(5);
  std::string message(777, '\0');
  for (auto& ch : message) ch = static_cast<char>(rng());
  for (int round = 0; round < 20; ++round) {
    risk::Sha1Context context;
    risk::sha1Init(context);
    std::size_t pos = 0;
    while (pos < message.size()) {
      // Chunks run from 0 to 129 bytes, so some updates are empty, some stay inside one 64-byte
      // block and some span two or more; the min keeps the last chunk from running past the end.
      std::size_t n = std::min<std::size_t>(message.size() - pos, rng() % 130);
      risk::sha1Update(context, message.data() + pos, n);
      pos += n;
    }
    std::uint8_t digest[20];
    risk::sha1Final(context, digest);
    // After final the context's count of buffered bytes is back to zero.
    EXPECT_EQ(context.blockBytes, 0u);
    EXPECT_EQ(hexOf(digest, 20), cc::hexString(cc::sha1(message)));
  }
}

TEST(Sha1Test, StringRoadStopsAtTheFirstZeroByte) {
  // The embedded zero cuts "abc\0def" down to "abc", so its digest must equal the published "abc"
  // vector; the second case shows multi-byte UTF-8 text is passed byte for byte.
  EXPECT_EQ(sha1FromString(std::string("abc\0def", 7)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1FromString("设备指纹"), cc::hexString(cc::sha1(std::string("设备指纹"))));
}

TEST(Sha1Test, HexEncoding) {
  const std::uint8_t in[] = {0x00, 0x0f, 0xa0, 0xff};
  std::uint8_t out[9];
  std::memset(out, '#', sizeof out);
  std::size_t outLength = 7;  // 2n - 1
  // With room for 7 of the 8 hex characters the call returns -1, leaves outLength as given and
  // writes nothing, since out[0] still holds the '#' fill.
  EXPECT_EQ(risk::hexEncodeLower(in, 4, out, &outLength), -1);
  EXPECT_EQ(outLength, 7u);
  EXPECT_EQ(out[0], '#');
  outLength = 8;
  // Exactly 2n bytes is enough because hexEncodeLower writes no terminator: out[8] keeps its '#'.
  EXPECT_EQ(risk::hexEncodeLower(in, 4, out, &outLength), 0);
  EXPECT_EQ(outLength, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "000fa0ff");
  EXPECT_EQ(out[8], '#');
  outLength = 5;
  // Zero input bytes succeed with length 0, and out[0] is set to zero, so even an empty result is
  // written out as a terminator.
  EXPECT_EQ(risk::hexEncodeLower(in, 0, out, &outLength), 0);
  EXPECT_EQ(outLength, 0u);
  EXPECT_EQ(out[0], 0);

  ByteBuffer bytes = ByteBuffer::copyOf(in, 4);
  // Unlike hexEncodeLower, hexOfBuffer keeps one zero byte past its length, and it does so for an
  // empty input too.
  ByteBuffer hex = risk::hexOfBuffer(bytes);
  EXPECT_EQ(hex.length(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hex.data()), 8), "000fa0ff");
  EXPECT_EQ(hex.data()[8], 0);  // readable as a C string
  ByteBuffer none = risk::hexOfBuffer(ByteBuffer::zeroed(0));
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(none.data()[0], 0);
}

TEST(Sha1Test, ByteBuffer) {
  ByteBuffer zero = ByteBuffer::zeroed(5);
  EXPECT_EQ(zero.length(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(zero.data()), 5), std::string(5, '\0'));

  ByteBuffer text = ByteBuffer::fromCString("hello");
  EXPECT_EQ(text.length(), 5u);
  const std::uint8_t* block = text.data();
  // Shrinking keeps the same allocation and clears the bytes that were dropped, so old text cannot
  // be read past the new length.
  text.resize(2);
  EXPECT_EQ(text.data(), block);  // smaller keeps the block ...
  EXPECT_EQ(text.length(), 2u);
  EXPECT_EQ(block[2], 0);  // ... and zeroes what lies beyond
  EXPECT_EQ(block[4], 0);
  // Growing from 2 to 8 keeps "he" and fills the six new bytes with zeros.
  text.resize(8);
  EXPECT_EQ(text.length(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), 8), std::string("he\0\0\0\0\0\0", 8));

  ByteBuffer moved = std::move(text);
  // A moved-from buffer is left empty with a null pointer.
  EXPECT_EQ(text.data(), nullptr);
  EXPECT_EQ(text.length(), 0u);
  EXPECT_EQ(moved.length(), 8u);
  // release leaves the buffer empty: a null pointer and length zero.
  moved.release();
  EXPECT_EQ(moved.data(), nullptr);
  EXPECT_EQ(moved.length(), 0u);

  // A null C string gives an empty buffer instead of failing.
  EXPECT_EQ(ByteBuffer::fromCString(nullptr).length(), 0u);
// A sanitizer stops the process at an impossible allocation.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  try {
    // Half of SIZE_MAX cannot be allocated; zeroed reports that by throwing objc::Exception named
    // "NSMallocException" instead of returning an empty buffer.
    ByteBuffer::zeroed(static_cast<std::size_t>(-1) / 2);
    FAIL() << "an impossible allocation succeeded";
  } catch (const objc::Exception& e) {
    EXPECT_EQ(e.name(), "NSMallocException");
  }
#endif
}

}  // namespace
