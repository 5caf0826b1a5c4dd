// Digests and HMAC against published vectors (RFC 1321, FIPS 180, RFC 2202, RFC 4231) and at
// the block-boundary lengths where padding bugs show.
#include <gtest/gtest.h>

#include <string>

#include "platform/security/Digest.h"
#include "platform/security/Hmac.h"
#include "platform/security/Hex.h"

namespace {

using cc::DigestAlgorithm;

// Lowercase hex, because the expected digests below are written in lowercase.
std::string hexOf(const ns::Bytes& b) { return cc::hexString(b); }
ns::Bytes bytesOf(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }
// Builds n copies of one byte, for the RFC key and data fillers and the long-message chunk.
ns::Bytes repeated(std::uint8_t byte, std::size_t n) { return ns::Bytes(n, byte); }
// The boundary-length messages: byte i is (7i + 3) mod 251.
ns::Bytes pattern(std::size_t n) {
  ns::Bytes b(n);
  // Worked value: at i = 10 the byte is (70 + 3) % 251 = 73.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
  return b;
}

// A null digest field means this message has no vector for that algorithm, and the loop skips it.
struct TextVector {
  const char* message;
  const char* md5;
  const char* sha1;
  const char* sha256;
};

TEST(Digest, PublishedVectors) {
  const TextVector vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr, nullptr},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr, nullptr},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr, nullptr},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f", nullptr,
       nullptr},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", nullptr, nullptr},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.message);
    if (v.md5) {
      // The empty-string row checks the case where the only block is padding.
      EXPECT_EQ(hexOf(cc::md5(std::string_view(v.message))), v.md5);
    }
    if (v.sha1) {
      EXPECT_EQ(hexOf(cc::sha1(std::string_view(v.message))), v.sha1);
    }
    if (v.sha256) {
      EXPECT_EQ(hexOf(cc::sha256(std::string_view(v.message))), v.sha256);
    }
  }
}

// MD5, SHA-1 and SHA-256 each work on 64-byte blocks and end a message with a 0x80 byte and an
// 8-byte length. So 55 bytes is the longest message that fits one block (55 + 1 + 8 = 64), 56
// spills into a second block, and 63, 64 and 65 sit around the block edge. 119/120 and 127/128
// repeat those edges one block later.
TEST(Digest, BlockBoundaryLengths) {
  struct Case {
    std::size_t length;
    const char* md5;
    const char* sha1;
    const char* sha256;
  };
  const Case cases[] = {
      {55, "030157be00035d098644cfc70e5deaea", "8829dc293fb52f1477aa7323310a5bcf949ce4f8",
       "1deace58c745f3ecadde68a5923f494c3703fa73f0306483ccb898a5826e8d70"},
      {56, "8e758df1ec8681fc06daa64253668f13", "3c440665799f6f245108a068a11e59507d4f9e2c",
       "06dbe23685750e4d3881ded95047abaf93fa8f9c5d3501dc57c717a72ff1398e"},
      {63, "4a805576b511a836fefee199fb797ae5", "5e2cdca8ef9552e40ad2228153e778e586eebc50",
       "47fb38b12335c9298d09280515c0666489a189d1554bb0ac1a0740806ce9d8b6"},
      {64, "7a0cbe2eab91195c56eae7f83588d243", "24d0ab86ac7542b26241687c97b79ae2cc22ac90",
       "dfa798724b1a8014994f363e5da7474ed26ce3757fb29e07aa47ad5a9352d37b"},
      {65, "940b4e909b09d4828b0eebe642613192", "f71ba60012ec8015b3d5ba56798c4ff43aeb8beb",
       "dd2eab5a5507d7717c63ce953d9ac61752c21e664425ad1227054722a0d97f69"},
      {119, "c78b1987e67f5f382adb7de5fed3e55e", "ea44537c014a6f0d332e845ed7f9331ae45440c5",
       "c6e0f435df5d7d265baacca31e0602c00aa22fa6d3819aed664649294c743756"},
      {120, "4bebaf2293f8b2e434f1a4f024eea593", "939b2cbff515552d0bc4cfa0c332a57f9fce7736",
       "17eb8960823a644bde3065620bb9d45931fe8993fd8eb692a17aff0fd725db6a"},
      {127, "72a9cc53dbae65d0146d626d46f6fb74", "f5b00f038e9a8ef4711336bba10726c553d46063",
       "2409a159329f4e770a7d8128130497abb1de01ffb6ad389d97d89ebbeeb7f02c"},
      {128, "087b965e51e4b1200ebfd13e9761caa5", "0a1d410f25f3840e4498a2ad922fea55bb4b79da",
       "3a9c1e22e20578eebe442238f431befd688bd56698eb7c77d95d3f97d8f58207"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // The message content comes from the fixed pattern, so only the length changes between cases.
    ns::Bytes m = pattern(c.length);
    EXPECT_EQ(hexOf(cc::md5(m)), c.md5);
    EXPECT_EQ(hexOf(cc::sha1(m)), c.sha1);
    EXPECT_EQ(hexOf(cc::sha256(m)), c.sha256);
  }
}

TEST(Digest, MillionAsThroughIncrementalContexts) {
  // FIPS 180 long-message vectors, fed in uneven pieces through the Init/Update/Final contexts.
  const ns::Bytes chunk = repeated('a', 999);
  cc::CC_MD5_CTX md5;
  cc::CC_SHA1_CTX sha1;
  cc::CC_SHA256_CTX sha256;
  cc::CC_MD5_Init(&md5);
  cc::CC_SHA1_Init(&sha1);
  cc::CC_SHA256_Init(&sha256);
  std::size_t fed = 0;
  while (fed < 1000000) {
    // 1,000,000 = 999 × 1001 + 1, so the last pass feeds a single byte.
    auto n = static_cast<cc::CC_LONG>(std::min<std::size_t>(chunk.size(), 1000000 - fed));
    cc::CC_MD5_Update(&md5, chunk.data(), n);
    cc::CC_SHA1_Update(&sha1, chunk.data(), n);
    cc::CC_SHA256_Update(&sha256, chunk.data(), n);
    fed += n;
  }
  // Each buffer is exactly one digest long, matching what Final writes.
  unsigned char d5[cc::CC_MD5_DIGEST_LENGTH], d1[cc::CC_SHA1_DIGEST_LENGTH], d256[cc::CC_SHA256_DIGEST_LENGTH];
  cc::CC_MD5_Final(d5, &md5);
  cc::CC_SHA1_Final(d1, &sha1);
  cc::CC_SHA256_Final(d256, &sha256);
  EXPECT_EQ(cc::hexString(d5, sizeof d5), "7707d6ae4e027c70eea2a935c2296f21");
  EXPECT_EQ(cc::hexString(d1, sizeof d1), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(cc::hexString(d256, sizeof d256), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Reusing one Digester across every split also checks that final() leaves no state behind from the
// previous message.
TEST(Digest, EverySplitPointAgreesWithOneShotAndContextsAreReusable) {
  const ns::Bytes m = pattern(130);
  for (auto algorithm : {DigestAlgorithm::MD5, DigestAlgorithm::SHA1, DigestAlgorithm::SHA256}) {
    // The one-shot digest is the reference that every split must reproduce.
    const ns::Bytes expected = cc::digest(algorithm, m.data(), m.size());
    cc::Digester d(algorithm);
    // Splits 0 and 130 include an empty update at either end. At 130 bytes the message passes both
    // the 64- and the 128-byte block edges, so splits fall on each side of them.
    for (std::size_t split = 0; split <= m.size(); ++split) {
      d.update(m.data(), split);
      d.update(m.data() + split, m.size() - split);
      ASSERT_EQ(d.final(), expected) << "split at " << split;  // final() also starts a new message
    }
  }
}

TEST(Digest, OneShotCallsWriteIntoTheCallersBufferAndReturnIt) {
  // The buffer is one byte longer than a SHA-256 digest, and the extra byte holds a sentinel.
  unsigned char md[cc::CC_SHA256_DIGEST_LENGTH + 1];
  md[cc::CC_SHA256_DIGEST_LENGTH] = 0xEE;
  EXPECT_EQ(cc::CC_SHA256("abc", 3, md), md);
  EXPECT_EQ(cc::hexString(md, cc::CC_SHA256_DIGEST_LENGTH),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The sentinel is unchanged, so exactly 32 bytes were written.
  EXPECT_EQ(md[cc::CC_SHA256_DIGEST_LENGTH], 0xEE);
  // The same buffer is reused; the returned pointer is passed straight to hexString with the
  // shorter MD5 and SHA-1 lengths.
  EXPECT_EQ(cc::hexString(cc::CC_MD5("abc", 3, md), cc::CC_MD5_DIGEST_LENGTH), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(cc::hexString(cc::CC_SHA1("abc", 3, md), cc::CC_SHA1_DIGEST_LENGTH),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// One HMAC vector: algorithm, raw key and data bytes, and the expected MAC in lowercase hex.
struct HmacVector {
  cc::CCHmacAlgorithm algorithm;
  ns::Bytes key;
  ns::Bytes data;
  const char* mac;
};

TEST(Hmac, PublishedVectors) {
  using namespace cc;
  ns::Bytes key25;
  // The RFC key made of bytes 1 through 25.
  for (int i = 1; i <= 25; ++i) key25.push_back(static_cast<std::uint8_t>(i));
  const ns::Bytes jefe = bytesOf("Jefe"), what = bytesOf("what do ya want for nothing?");
  const ns::Bytes hashKeyFirst = bytesOf("Test Using Larger Than Block-Size Key - Hash Key First");
  const ns::Bytes largerData = bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data");
  // The 80- and 131-byte keys are longer than the 64-byte block, so HMAC first replaces the key
  // with its hash. The truncation rows compare the full MAC that hmac returns.
  const HmacVector vectors[] = {
      // RFC 2202, HMAC-MD5
      {kCCHmacAlgMD5, repeated(0x0b, 16), bytesOf("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {kCCHmacAlgMD5, jefe, what, "750c783e6ab0b503eaa86e310a5db738"},
      {kCCHmacAlgMD5, repeated(0xaa, 16), repeated(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
      {kCCHmacAlgMD5, key25, repeated(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
      {kCCHmacAlgMD5, repeated(0x0c, 16), bytesOf("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
      {kCCHmacAlgMD5, repeated(0xaa, 80), hashKeyFirst, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {kCCHmacAlgMD5, repeated(0xaa, 80), largerData, "6f630fad67cda0ee1fb1f562db3aa53e"},
      // RFC 2202, HMAC-SHA1
      {kCCHmacAlgSHA1, repeated(0x0b, 20), bytesOf("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {kCCHmacAlgSHA1, jefe, what, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {kCCHmacAlgSHA1, repeated(0xaa, 20), repeated(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {kCCHmacAlgSHA1, key25, repeated(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {kCCHmacAlgSHA1, repeated(0x0c, 20), bytesOf("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {kCCHmacAlgSHA1, repeated(0xaa, 80), hashKeyFirst, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {kCCHmacAlgSHA1, repeated(0xaa, 80), largerData, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      // RFC 4231, HMAC-SHA256
      {kCCHmacAlgSHA256, repeated(0x0b, 20), bytesOf("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {kCCHmacAlgSHA256, jefe, what, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {kCCHmacAlgSHA256, repeated(0xaa, 20), repeated(0xdd, 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {kCCHmacAlgSHA256, key25, repeated(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {kCCHmacAlgSHA256, repeated(0xaa, 131), hashKeyFirst,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      // An empty key is a valid key.
      {kCCHmacAlgMD5, {}, {}, "74e6f7298a9c2d168935f58c001bad88"},
      {kCCHmacAlgSHA1, {}, {}, "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
      {kCCHmacAlgSHA256, {}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  // The index serves as the trace because keys and data are mostly unprintable.
  int index = 0;
  for (const auto& v : vectors) {
    SCOPED_TRACE(index++);
    EXPECT_EQ(hexOf(cc::hmac(v.algorithm, v.key, v.data)), v.mac);
  }
}

TEST(Hmac, CallShapesAgreeAndUnknownAlgorithmsWriteNothing) {
  // The key is used as raw text bytes of any length, not decoded from hex.
  const ns::Bytes key = bytesOf("5b2e9c0f7a13d84e6c9b0a2f4d7e1c3b8a6f0v2d9e4c");
  const ns::Bytes data = pattern(200);
  // 20 bytes is the SHA-1 MAC length.
  unsigned char oneShot[20];
  cc::CCHmac(cc::kCCHmacAlgSHA1, key.data(), key.size(), data.data(), data.size(), oneShot);
  cc::CCHmacContext ctx;
  cc::CCHmacInit(&ctx, cc::kCCHmacAlgSHA1, key.data(), key.size());
  // Splitting at 77 puts the boundary between updates in the middle of the second 64-byte block.
  cc::CCHmacUpdate(&ctx, data.data(), 77);
  cc::CCHmacUpdate(&ctx, data.data() + 77, data.size() - 77);
  unsigned char pieces[20];
  cc::CCHmacFinal(&ctx, pieces);
  EXPECT_EQ(cc::hexString(oneShot, 20), cc::hexString(pieces, 20));
  // The one-shot call, the context calls and the vector wrapper must give identical MACs.
  EXPECT_EQ(cc::hexString(oneShot, 20), hexOf(cc::hmac(cc::kCCHmacAlgSHA1, key, data)));

  unsigned char untouched[4] = {1, 2, 3, 4};
  // Algorithm 99 is unknown; the 4-byte buffer stays exactly as it was, so no byte was written,
  // not even a partial MAC.
  cc::CCHmac(99, key.data(), key.size(), data.data(), data.size(), untouched);
  EXPECT_EQ(cc::hexString(untouched, 4), "01020304");
  // The vector form signals an unknown algorithm with an empty result.
  EXPECT_TRUE(cc::hmac(99, key, data).empty());
  // hmacLength gives the MAC size in bytes for each algorithm.
  EXPECT_EQ(cc::hmacLength(cc::kCCHmacAlgMD5), 16u);
  EXPECT_EQ(cc::hmacLength(cc::kCCHmacAlgSHA256), 32u);
}

TEST(Hex, WritesBothCasesAndReadsOnlyWellFormedText) {
  const ns::Bytes b{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(cc::hexString(b), "000fa0ff");
  // The second argument selects uppercase output.
  EXPECT_EQ(cc::hexString(b, true), "000FA0FF");
  // Reading accepts mixed case.
  EXPECT_EQ(cc::bytesFromHex("000FA0ff"), b);
  // Empty text is valid and gives empty bytes, not a missing value.
  EXPECT_EQ(cc::bytesFromHex(""), ns::Bytes());
  // Rejected in turn: odd length, a non-hex digit, non-hex text, an embedded space and a sign.
  for (const char* bad : {"0", "0g", "zz", "00 11", "-1"}) EXPECT_FALSE(cc::bytesFromHex(bad).has_value()) << bad;
}

}  // namespace
