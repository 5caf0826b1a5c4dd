// The block-cipher call: known-answer vectors (FIPS 197, SP 800-38A, FIPS 81, SP 800-67) in each
// mode, padding, and the status code of every way a call can be wrong.
#include <gtest/gtest.h>

#include <string>

#include "platform/security/Cryptor.h"
#include "platform/security/Hex.h"

namespace {

using namespace cc;

// The optional from bytesFromHex is dereferenced directly, so every literal passed here is
// well-formed hex.
ns::Bytes hex(const char* text) { return *bytesFromHex(text); }
// Copies the characters byte for byte, with no terminator, so a 16-character string gives exactly
// one AES block.
ns::Bytes text(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }

// One known-answer row; cipher is lowercase hex because hexString writes lowercase by default.
struct Vector {
  const char* name;
  CCAlgorithm algorithm;
  CCOptions options;
  ns::Bytes key;
  const char* iv;  // null: no IV given (zeros)
  ns::Bytes plain;
  const char* cipher;
};

TEST(Cryptor, KnownAnswersBothWays) {
  // One plaintext block shared by the three ECB rows; only the key length changes between them.
  const ns::Bytes fipsBlock = hex("00112233445566778899aabbccddeeff");
  // Two blocks of plaintext; the 192- and 256-bit CBC rows use only its first 16 bytes.
  const ns::Bytes sp38a = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  // A 24-byte key shared by every 3DES row, both here and in the status-code test.
  const ns::Bytes des3Key = hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  const char* sp38aIV = "000102030405060708090a0b0c0d0e0f";
  // Options 0 select CBC with no padding, kCCOptionECBMode switches to ECB, and
  // kCCOptionPKCS7Padding adds padding. With padding, a 16-byte input such as "YELLOW SUBMARINE"
  // grows by a whole block to 32 bytes, and empty input becomes one 16-byte block.
  const Vector vectors[] = {
      {"AES-128 ECB (FIPS 197 C.1)", kCCAlgorithmAES128, kCCOptionECBMode, hex("000102030405060708090a0b0c0d0e0f"),
       nullptr, fipsBlock, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"AES-192 ECB (FIPS 197 C.2)", kCCAlgorithmAES, kCCOptionECBMode,
       hex("000102030405060708090a0b0c0d0e0f1011121314151617"), nullptr, fipsBlock, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"AES-256 ECB (FIPS 197 C.3)", kCCAlgorithmAES, kCCOptionECBMode,
       hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), nullptr, fipsBlock,
       "8ea2b7ca516745bfeafc49904b496089"},
      {"AES-128 CBC (SP 800-38A F.2.1)", kCCAlgorithmAES, 0, hex("2b7e151628aed2a6abf7158809cf4f3c"), sp38aIV, sp38a,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"AES-192 CBC (SP 800-38A F.2.3)", kCCAlgorithmAES, 0, hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"),
       sp38aIV, ns::Bytes(sp38a.begin(), sp38a.begin() + 16), "4f021db243bc633d7178183a9fa071e8"},
      {"AES-256 CBC (SP 800-38A F.2.5)", kCCAlgorithmAES, 0,
       hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"), sp38aIV,
       ns::Bytes(sp38a.begin(), sp38a.begin() + 16), "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
      {"AES-128 CBC, zero IV, PKCS#7, empty input", kCCAlgorithmAES, kCCOptionPKCS7Padding,
       hex("000102030405060708090a0b0c0d0e0f"), nullptr, {}, "954f64f2e4e86e9eee82d20216684899"},
      {"AES-128 CBC, zero IV, PKCS#7, one whole block adds a block", kCCAlgorithmAES, kCCOptionPKCS7Padding,
       hex("000102030405060708090a0b0c0d0e0f"), nullptr, text("YELLOW SUBMARINE"),
       "761ab98c7086c509261f322cb3ffa7d986e4b4028dd78ab850929447a0125f41"},
      {"AES-256 ECB, PKCS#7", kCCAlgorithmAES, kCCOptionECBMode | kCCOptionPKCS7Padding,
       hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), nullptr, text("hello world"),
       "af79df073287ee3f511d2556d54dce39"},
      {"DES ECB", kCCAlgorithmDES, kCCOptionECBMode, hex("133457799BBCDFF1"), nullptr, hex("0123456789ABCDEF"),
       "85e813540f0ab405"},
      {"DES CBC (FIPS 81)", kCCAlgorithmDES, 0, hex("0123456789abcdef"), "1234567890abcdef",
       text("Now is the time for all "), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
      {"3DES ECB (SP 800-67)", kCCAlgorithm3DES, kCCOptionECBMode, des3Key, nullptr, hex("5468652071756663"),
       "a826fd8ce53b855f"},
      {"3DES ECB, PKCS#7", kCCAlgorithm3DES, kCCOptionECBMode | kCCOptionPKCS7Padding, des3Key, nullptr,
       text("The quick brown fox jump"), "1ccf23869d09333ecce21c8112256fe668d5c05dd9b6b900832846b52f9e213d"},
      {"3DES CBC, zero IV, PKCS#7", kCCAlgorithm3DES, kCCOptionPKCS7Padding, des3Key, nullptr, text("hello"),
       "ee11cb6d307194e4"},
  };
  // Each row is encrypted and then decrypted with the same parameters, so an error in either
  // direction fails the row.
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    // iv lives for the whole loop body so that ivp points at a live buffer. When a row gives no
    // IV, ivp is null, which exercises the zero-IV default.
    ns::Bytes iv = v.iv ? hex(v.iv) : ns::Bytes();
    const ns::Bytes* ivp = v.iv ? &iv : nullptr;
    ns::Bytes out;
    ASSERT_EQ(Crypt(kCCEncrypt, v.algorithm, v.options, v.key, ivp, v.plain, &out), kCCSuccess);
    EXPECT_EQ(hexString(out), v.cipher);
    ns::Bytes back;
    ASSERT_EQ(Crypt(kCCDecrypt, v.algorithm, v.options, v.key, ivp, out, &back), kCCSuccess);
    EXPECT_EQ(back, v.plain);
  }
}

// The raw buffer form of the call, where the caller supplies the output size and gets back the
// byte count in moved.
TEST(Cryptor, BufferCallReportsSizesLikeTheOriginal) {
  const ns::Bytes key = hex("000102030405060708090a0b0c0d0e0f");
  const ns::Bytes plain = text("0123456789abcdefXYZ");  // 19 bytes: padded to 32
  unsigned char out[64];
  // moved starts at 99 so the checks below prove the call wrote it, including on failure.
  std::size_t moved = 99;
  // Too small: nothing written, the size needed reported.
  EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr, plain.data(),
                    plain.size(), out, 31, &moved),
            kCCBufferTooSmall);
  // A 19-byte input padded to a multiple of 16 needs 32 bytes. With only 31 bytes of room the call
  // fails but still reports those 32.
  EXPECT_EQ(moved, 32u);
  // Exactly enough.
  ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr, plain.data(),
                    plain.size(), out, 32, &moved),
            kCCSuccess);
  EXPECT_EQ(moved, 32u);
  // Decryption asks for room for the whole input and reports the unpadded length.
  unsigned char back[64];
  // 19 bytes of room would hold the 19-byte plaintext, yet the call needs space for the whole
  // 32-byte input before it removes the padding, so it fails and reports 32.
  EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr, out, 32, back,
                    19, &moved),
            kCCBufferTooSmall);
  EXPECT_EQ(moved, 32u);
  ASSERT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.data(), key.size(), nullptr, out, 32, back,
                    sizeof back, &moved),
            kCCSuccess);
  // After a successful decrypt, moved is the unpadded length, 19, so only those bytes are
  // compared.
  EXPECT_EQ(ns::Bytes(back, back + moved), plain);
}

TEST(Cryptor, StatusCodes) {
  // Every key is filled with one constant byte; only the key lengths decide the outcomes below.
  const ns::Bytes aes16(16, 1), aes24(24, 2), aes32(32, 3), des8(8, 4), des24(24, 5);
  const ns::Bytes block(16, 0x42), odd(15, 0x42), empty;
  // A block whose plaintext ends in 0x00 or 0x11 cannot carry valid PKCS#7 padding.
  auto encryptRaw = [&](std::uint8_t last) {
    ns::Bytes p(16, 0x20);
    p[15] = last;
    ns::Bytes c;
    // ECB without padding encrypts the 16 bytes as they are, so the ciphertext decrypts to a block
    // whose last byte is exactly the value chosen.
    Crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionECBMode, aes16, nullptr, p, &c);
    return c;
  };
  // As padding, a last byte of 0x00 or 0x11 (17) falls outside the valid range of 1 to 16 for a
  // 16-byte block.
  const ns::Bytes zeroPad = encryptRaw(0x00), longPad = encryptRaw(0x11);

  struct Case {
    const char* name;
    CCOperation op;
    CCAlgorithm algorithm;
    CCOptions options;
    // key and input are references to the locals above, so cases must not outlive them.
    const ns::Bytes& key;
    const ns::Bytes& input;
    CCCryptorStatus expected;
  };
  // Rows cover each key length the algorithms accept or refuse, unknown operation, option and
  // algorithm values, and the alignment and padding rules in both directions.
  const Case cases[] = {
      {"AES 16-byte key", kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, aes16, block, kCCSuccess},
      {"AES 24-byte key", kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, aes24, block, kCCSuccess},
      {"AES 32-byte key", kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, aes32, block, kCCSuccess},
      {"AES 8-byte key", kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, des8, block, kCCParamError},
      {"AES 15-byte key", kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, odd, block, kCCParamError},
      {"AES empty key", kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, empty, block, kCCParamError},
      {"DES 24-byte key", kCCEncrypt, kCCAlgorithmDES, kCCOptionPKCS7Padding, des24, block, kCCParamError},
      {"3DES 16-byte key", kCCEncrypt, kCCAlgorithm3DES, kCCOptionPKCS7Padding, aes16, block, kCCParamError},
      {"3DES 24-byte key", kCCEncrypt, kCCAlgorithm3DES, kCCOptionPKCS7Padding, des24, block, kCCSuccess},
      {"unknown operation", 2, kCCAlgorithmAES, kCCOptionPKCS7Padding, aes16, block, kCCParamError},
      {"unknown option bit", kCCEncrypt, kCCAlgorithmAES, 0x10, aes16, block, kCCParamError},
      {"RC4", kCCEncrypt, kCCAlgorithmRC4, 0, aes16, block, kCCUnimplemented},
      {"Blowfish", kCCEncrypt, kCCAlgorithmBlowfish, 0, aes16, block, kCCUnimplemented},
      {"unknown algorithm", kCCEncrypt, 42, 0, aes16, block, kCCParamError},
      {"no padding, partial block", kCCEncrypt, kCCAlgorithmAES, 0, aes16, odd, kCCAlignmentError},
      {"no padding, empty input", kCCEncrypt, kCCAlgorithmAES, 0, aes16, empty, kCCSuccess},
      {"3DES no padding, partial block", kCCEncrypt, kCCAlgorithm3DES, kCCOptionECBMode, des24, odd, kCCAlignmentError},
      {"padding, partial block", kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, aes16, odd, kCCSuccess},
      {"decrypt partial block", kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, aes16, odd, kCCAlignmentError},
      {"decrypt padding byte 0", kCCDecrypt, kCCAlgorithmAES, kCCOptionECBMode | kCCOptionPKCS7Padding, aes16, zeroPad,
       kCCDecodeError},
      {"decrypt padding byte 17", kCCDecrypt, kCCAlgorithmAES, kCCOptionECBMode | kCCOptionPKCS7Padding, aes16, longPad,
       kCCDecodeError},
      {"decrypt empty input with padding", kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, aes16, empty,
       kCCDecodeError},
      {"decrypt without padding keeps bytes", kCCDecrypt, kCCAlgorithmAES, kCCOptionECBMode, aes16, zeroPad, kCCSuccess},
  };
  for (const auto& c : cases) {
    // out starts non-empty, so the check below proves that each failing call clears it.
    ns::Bytes out{1, 2, 3};
    EXPECT_EQ(Crypt(c.op, c.algorithm, c.options, c.key, nullptr, c.input, &out), c.expected) << c.name;
    if (c.expected != kCCSuccess) {
      EXPECT_TRUE(out.empty()) << c.name;
    }
  }
}

// Each null-argument case goes through the same validation as a bad size.
TEST(Cryptor, NullArgumentsAreParameterErrors) {
  const ns::Bytes key(16, 7), input(16, 1), shortIV(8, 0);
  unsigned char out[32];
  // moved starts at 5 to show that a parameter error resets it to 0.
  std::size_t moved = 5;
  // A null key with a nonzero key length of 16.
  EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, 0, nullptr, 16, nullptr, input.data(), 16, out, 32, &moved),
            kCCParamError);
  EXPECT_EQ(moved, 0u);
  // A null input pointer with an input length of 16.
  EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, 0, key.data(), 16, nullptr, nullptr, 16, out, 32, &moved),
            kCCParamError);
  ns::Bytes result;
  // An 8-byte IV is shorter than the 16-byte AES block, so it is refused rather than padded out.
  EXPECT_EQ(Crypt(kCCEncrypt, kCCAlgorithmAES, 0, key, &shortIV, input, &result), kCCParamError);
  // A null result pointer in the vector form of the call.
  EXPECT_EQ(Crypt(kCCEncrypt, kCCAlgorithmAES, 0, key, nullptr, input, nullptr), kCCParamError);
}

TEST(Cryptor, GivenIVChangesCBCButNotECB) {
  // 32 bytes of one value make two identical plaintext blocks, which the final two checks rely on.
  const ns::Bytes key(16, 9), input(32, 0x33), iv(16, 0x01), zero(16, 0);
  ns::Bytes withIV, withZero, withNone, ecbIV, ecbNone;
  Crypt(kCCEncrypt, kCCAlgorithmAES, 0, key, &iv, input, &withIV);
  Crypt(kCCEncrypt, kCCAlgorithmAES, 0, key, &zero, input, &withZero);
  Crypt(kCCEncrypt, kCCAlgorithmAES, 0, key, nullptr, input, &withNone);
  Crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionECBMode, key, &iv, input, &ecbIV);
  Crypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionECBMode, key, nullptr, input, &ecbNone);
  // A given IV changes CBC output; a null IV behaves the same as 16 zero bytes; ECB ignores any
  // IV.
  EXPECT_NE(withIV, withNone);
  EXPECT_EQ(withZero, withNone);
  EXPECT_EQ(ecbIV, ecbNone);
  // ECB: equal plaintext blocks give equal ciphertext blocks; CBC chains them.
  EXPECT_TRUE(std::equal(ecbNone.begin(), ecbNone.begin() + 16, ecbNone.begin() + 16));
  EXPECT_FALSE(std::equal(withNone.begin(), withNone.begin() + 16, withNone.begin() + 16));
}

}  // namespace
