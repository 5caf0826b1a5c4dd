// The content decoder gives the same bytes however its input is cut and however little output is
// asked for at a time, holds back nothing once drained, and says so when the data is damaged.
#include "platform/net/ContentDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/platform/Compression.h"

namespace {

ns::Bytes sample() {
  ns::Bytes out(200 << 10);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
  return out;
}

// Feeds `coded` in pieces of `piece` bytes and takes the output `window` bytes at a time.
ns::Bytes decodeAll(ns::ContentDecoder& decoder, const ns::Bytes& coded, std::size_t piece, std::size_t window) {
  ns::Bytes out;
  std::string buffer(window, '\0');
  for (std::size_t at = 0; at < coded.size(); at += piece) {
    std::size_t n = std::min(piece, coded.size() - at);
    decoder.feed(reinterpret_cast<const char*>(coded.data() + at), n);
    while (std::size_t got = decoder.decode(buffer.data(), window)) out.insert(out.end(), buffer.data(), buffer.data() + got);
    EXPECT_FALSE(decoder.hasBacklog());
  }
  return out;
}

TEST(ContentDecoder, UndoesEachCodingWhateverThePiecesAndWindows) {
  const ns::Bytes plain = sample();
  struct Case {
    const char* encoding;
    ns::Bytes coded;
  } cases[] = {
      {"gzip", testing::compressedBytes(plain)},
      {"X-Gzip", testing::compressedBytes(plain)},
      {"deflate", testing::compressedBytes(plain, 15)},
      {"deflate", testing::compressedBytes(plain, -15)},  // without its zlib wrapper
      {"deflate, gzip", testing::compressedBytes(testing::compressedBytes(plain, 15))},
      {"gzip, identity", testing::compressedBytes(plain)},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16 << 10}, c.coded.size()}) {
      for (std::size_t window : {std::size_t{1000}, std::size_t{16 << 10}}) {
        SCOPED_TRACE(std::string(c.encoding) + ", pieces of " + std::to_string(piece) + ", window " +
                     std::to_string(window));
        bool unknown = true;
        auto decoder = ns::ContentDecoder::forEncoding(c.encoding, &unknown);
        ASSERT_TRUE(decoder);
        EXPECT_FALSE(unknown);
        EXPECT_TRUE(decodeAll(*decoder, c.coded, piece, window) == plain);
        EXPECT_FALSE(decoder->failed());
      }
    }
  }
}

TEST(ContentDecoder, NamesItDoesNotDecode) {
  struct Case {
    const char* encoding;
    bool decoder;
    bool unknown;
  } cases[] = {
      {"", false, false},
      {"identity", false, false},
      {" identity ,", false, false},
      {"br", false, true},
      {"gzip, zstd", false, true},
      {"gzip, gzip, gzip, gzip, gzip, gzip", false, true},  // no real server stacks six
      {"gzip, gzip, gzip, gzip, gzip", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    bool unknown = false;
    EXPECT_EQ(ns::ContentDecoder::forEncoding(c.encoding, &unknown) != nullptr, c.decoder);
    EXPECT_EQ(unknown, c.unknown);
  }
}

TEST(ContentDecoder, DamagedDataFailsAndHoldsNothingBack) {
  ns::Bytes coded = testing::compressedBytes(sample());
  for (std::size_t i = 30; i < 80; ++i) coded[i] ^= 0x5a;
  bool unknown = false;
  auto decoder = ns::ContentDecoder::forEncoding("gzip", &unknown);
  ASSERT_TRUE(decoder);
  decodeAll(*decoder, coded, 4096, 4096);
  EXPECT_TRUE(decoder->failed());
  EXPECT_FALSE(decoder->hasBacklog());
}

TEST(ContentDecoder, BytesAfterTheEndAreIgnored) {
  const ns::Bytes plain = sample();
  ns::Bytes coded = testing::compressedBytes(plain);
  coded.insert(coded.end(), 5000, 'x');
  bool unknown = false;
  auto decoder = ns::ContentDecoder::forEncoding("gzip", &unknown);
  ASSERT_TRUE(decoder);
  EXPECT_TRUE(decodeAll(*decoder, coded, 4096, 4096) == plain);
  EXPECT_FALSE(decoder->failed());
}

TEST(ContentDecoder, StackedCodingsPassNoMoreThanTheirAllowanceBetweenThem) {
  // 20 MB of empty blocks inside the outer gzip (about 20 KB on the wire) decode to nothing: one
  // decode goes through no more of them than it is allowed, and the rest follows an allowance at
  // a time.
  const ns::Bytes plain = sample();
  const ns::Bytes coded = testing::compressedBytes(testing::gzipAfterEmptyBlocks(plain, 4u << 20));
  bool unknown = false;
  auto decoder = ns::ContentDecoder::forEncoding("gzip, gzip", &unknown);
  ASSERT_TRUE(decoder);
  decoder->feed(reinterpret_cast<const char*>(coded.data()), coded.size());
  std::string buffer(16 << 10, '\0');
  decoder->allowWork(1 << 20);
  EXPECT_EQ(decoder->decode(buffer.data(), buffer.size()), 0u);
  EXPECT_TRUE(decoder->hasBacklog());
  ns::Bytes out;
  int allowances = 1;
  while (decoder->hasBacklog() && allowances < 100) {
    decoder->allowWork(1 << 20);
    ++allowances;
    while (std::size_t got = decoder->decode(buffer.data(), buffer.size())) out.insert(out.end(), buffer.data(), buffer.data() + got);
  }
  EXPECT_GE(allowances, 20);
  EXPECT_FALSE(decoder->failed());
  EXPECT_TRUE(out == plain);
}

}  // namespace
