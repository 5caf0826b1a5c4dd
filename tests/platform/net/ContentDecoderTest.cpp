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

ns::Bytes joined(ns::Bytes a, const ns::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ContentDecoder, UndoesEachCodingWhateverThePiecesAndWindows) {
  const ns::Bytes plain = sample();
  const ns::Bytes half(plain.begin(), plain.begin() + plain.size() / 2), rest(plain.begin() + plain.size() / 2, plain.end());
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
      // A gzip body of several members (an empty one among them) is all of them.
      {"gzip", joined(joined(testing::compressedBytes(half), testing::compressedBytes({})), testing::compressedBytes(rest))},
      {"gzip, gzip", testing::compressedBytes(joined(testing::compressedBytes(half), testing::compressedBytes(rest)))},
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
        EXPECT_TRUE(decoder->complete());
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

TEST(ContentDecoder, WhatFollowsTheEndIsTheNextMemberOrNotRead) {
  // After a gzip member comes another member, read on; anything else ends the body there: it is
  // ignored and the decoder wants no more input, so nothing endless after the end is read.
  const ns::Bytes plain = sample();
  const ns::Bytes gzip = testing::compressedBytes(plain), zlib = testing::compressedBytes(plain, 15);
  struct Case {
    const char* name;
    const char* encoding;
    ns::Bytes coded;
    ns::Bytes expected;
    bool wantsMore;  // the end may be followed by another member
  } cases[] = {
      {"a second gzip member", "gzip", joined(gzip, gzip), joined(plain, plain), true},
      {"bytes that begin no member", "gzip", joined(gzip, ns::Bytes(5000, 'x')), plain, false},
      {"a lone first byte of the gzip magic then others", "gzip", joined(gzip, {0x1f, 'x', 'x'}), plain, false},
      {"bytes after a zlib stream", "deflate", joined(zlib, ns::Bytes(5000, 'x')), plain, false},
      {"a second gzip member in a deflate stream", "deflate", joined(zlib, gzip), plain, false},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, c.coded.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      bool unknown = false;
      auto decoder = ns::ContentDecoder::forEncoding(c.encoding, &unknown);
      ASSERT_TRUE(decoder);
      EXPECT_TRUE(decodeAll(*decoder, c.coded, piece, 4096) == c.expected);
      EXPECT_FALSE(decoder->failed());
      EXPECT_TRUE(decoder->complete());
      EXPECT_EQ(decoder->wantsInput(), c.wantsMore);
    }
  }
}

TEST(ContentDecoder, ABodyCutShortIsNotComplete) {
  const ns::Bytes plain = sample();
  const ns::Bytes gzip = testing::compressedBytes(plain);
  struct Case {
    const char* encoding;
    ns::Bytes coded;
    std::size_t whole = 0;  // cut after this many bytes, which make a whole body
  } cases[] = {
      {"gzip", gzip},
      {"deflate", testing::compressedBytes(plain, 15)},
      {"deflate", testing::compressedBytes(plain, -15)},
      {"deflate, gzip", testing::compressedBytes(testing::compressedBytes(plain, 15))},
      {"gzip, gzip", testing::compressedBytes(testing::compressedBytes(plain))},
      {"gzip", joined(gzip, gzip), gzip.size()},  // cut in the second member
  };
  for (const auto& c : cases) {
    const std::size_t n = c.coded.size(), m = n - c.whole;
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{10}, m / 3, m / 2, m - 4, m - 1}) {
      const std::size_t length = c.whole + cut;
      SCOPED_TRACE(std::string(c.encoding) + " of " + std::to_string(n) + " bytes cut to " + std::to_string(length));
      bool unknown = false;
      auto decoder = ns::ContentDecoder::forEncoding(c.encoding, &unknown);
      ASSERT_TRUE(decoder);
      decodeAll(*decoder, ns::Bytes(c.coded.begin(), c.coded.begin() + length), 4096, 4096);
      EXPECT_FALSE(decoder->complete());
      EXPECT_FALSE(decoder->hasBacklog());
    }
    bool unknown = false;
    auto whole = ns::ContentDecoder::forEncoding(c.encoding, &unknown);
    decodeAll(*whole, c.coded, 4096, 4096);
    EXPECT_TRUE(whole->complete()) << c.encoding;
  }
  // Nothing at all is an empty body, not a cut one.
  bool unknown = false;
  EXPECT_TRUE(ns::ContentDecoder::forEncoding("gzip", &unknown)->complete());
}

TEST(ContentDecoder, StackedCodingsPassNoMoreThanTheirCapInAll) {
  // 40 MB of empty blocks between the codings (about 40 KB on the wire): past the cap, damaged.
  const ns::Bytes coded = testing::compressedBytes(testing::gzipAfterEmptyBlocks(sample(), 8u << 20));
  bool unknown = false;
  auto decoder = ns::ContentDecoder::forEncoding("gzip, gzip", &unknown);
  ASSERT_TRUE(decoder);
  decodeAll(*decoder, coded, 16 << 10, 16 << 10);
  EXPECT_TRUE(decoder->failed());
  EXPECT_FALSE(decoder->complete());
}

TEST(ContentDecoder, StackedCodingsDoNoMoreThanTheirAllowanceOfWork) {
  // 20 MB of empty blocks inside the outer gzip (about 20 KB on the wire) decode to nothing: one
  // decode goes through no more of them than its work allows, and the rest follows an allowance
  // at a time.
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
