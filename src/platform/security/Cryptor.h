// Symmetric block ciphers (AES with 128/192/256-bit keys, DES, triple DES) through one call in
// the shape the system's code uses, with the original status codes: CBC (zero IV when none is
// given) or ECB, optional PKCS#7 padding, output into a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/Value.h"

namespace cc {

using CCCryptorStatus = std::int32_t;
inline constexpr CCCryptorStatus kCCSuccess = 0;
inline constexpr CCCryptorStatus kCCParamError = -4300;
inline constexpr CCCryptorStatus kCCBufferTooSmall = -4301;
inline constexpr CCCryptorStatus kCCMemoryFailure = -4302;
inline constexpr CCCryptorStatus kCCAlignmentError = -4303;
inline constexpr CCCryptorStatus kCCDecodeError = -4304;
inline constexpr CCCryptorStatus kCCUnimplemented = -4305;

using CCOperation = std::uint32_t;
inline constexpr CCOperation kCCEncrypt = 0;
inline constexpr CCOperation kCCDecrypt = 1;

using CCAlgorithm = std::uint32_t;
inline constexpr CCAlgorithm kCCAlgorithmAES128 = 0;
inline constexpr CCAlgorithm kCCAlgorithmAES = 0;
inline constexpr CCAlgorithm kCCAlgorithmDES = 1;
inline constexpr CCAlgorithm kCCAlgorithm3DES = 2;
inline constexpr CCAlgorithm kCCAlgorithmCAST = 3;
inline constexpr CCAlgorithm kCCAlgorithmRC4 = 4;
inline constexpr CCAlgorithm kCCAlgorithmRC2 = 5;
inline constexpr CCAlgorithm kCCAlgorithmBlowfish = 6;

using CCOptions = std::uint32_t;
inline constexpr CCOptions kCCOptionPKCS7Padding = 0x0001;
inline constexpr CCOptions kCCOptionECBMode = 0x0002;

inline constexpr std::size_t kCCKeySizeAES128 = 16;
inline constexpr std::size_t kCCKeySizeAES192 = 24;
inline constexpr std::size_t kCCKeySizeAES256 = 32;
inline constexpr std::size_t kCCKeySizeDES = 8;
inline constexpr std::size_t kCCKeySize3DES = 24;
inline constexpr std::size_t kCCBlockSizeAES128 = 16;
inline constexpr std::size_t kCCBlockSizeDES = 8;
inline constexpr std::size_t kCCBlockSize3DES = 8;

// One whole encryption or decryption.
// - AES takes 16, 24 or 32 key bytes, DES 8, triple DES 24 (three DES keys, encrypt-decrypt-
//   encrypt); any other length, a null key, or an unknown operation is kCCParamError.
// - CAST, RC4, RC2 and Blowfish are kCCUnimplemented; any other algorithm number kCCParamError.
// - A null iv means a zero IV; ECB ignores it.
// - Without padding the input must be a whole number of blocks (kCCAlignmentError); decryption
//   always needs whole blocks, and bad padding is kCCDecodeError.
// - When dataOutAvailable is smaller than the output could be (encryption: the padded length;
//   decryption: the input length), nothing is written, *dataOutMoved gets the size needed and
//   the result is kCCBufferTooSmall.
CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key, std::size_t keyLength,
                        const void* iv, const void* dataIn, std::size_t dataInLength, void* dataOut,
                        std::size_t dataOutAvailable, std::size_t* dataOutMoved);

// The same with byte vectors: `output` receives exactly the produced bytes (cleared on failure).
// A non-null iv must hold at least one block.
CCCryptorStatus Crypt(CCOperation op, CCAlgorithm alg, CCOptions options, const ns::Bytes& key, const ns::Bytes* iv,
                      const ns::Bytes& input, ns::Bytes* output);

// The block size of an algorithm, 0 when it is not a block cipher this platform provides.
std::size_t blockSize(CCAlgorithm alg);

}  // namespace cc
