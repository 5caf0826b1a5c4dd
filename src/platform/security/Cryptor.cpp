/*
 * Implements a one-shot block cipher call in the CommonCrypto style over OpenSSL EVP, for AES,
 * single DES and triple DES in CBC or ECB mode with optional PKCS#7 padding. Cipher objects are
 * fetched once into a process-wide table from a private library context. CCCrypt picks a cipher by
 * algorithm, key length and mode, checks block alignment and output room, then transforms the
 * input through a scratch buffer. Crypt wraps CCCrypt for byte vectors, sizing the output itself
 * and trimming it to the bytes produced.
 */
#include "platform/security/Cryptor.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <mutex>

#include "platform/security/OpenSSLSupport.h"

namespace cc {

namespace {

// Single DES lives in OpenSSL's legacy provider. It is loaded into a library context of our own,
// so the rest of the process keeps the default provider set.
struct CipherTable {
  OSSL_LIB_CTX* libctx = nullptr;
  // Indexed 0, 1 and 2 for 128-, 192- and 256-bit keys, matching the selection in CCCrypt.
  EVP_CIPHER* aesCbc[3] = {};
  EVP_CIPHER* aesEcb[3] = {};
  EVP_CIPHER* desCbc = nullptr;
  EVP_CIPHER* desEcb = nullptr;
  EVP_CIPHER* des3Cbc = nullptr;
  EVP_CIPHER* des3Ecb = nullptr;

  CipherTable() {
    libctx = OSSL_LIB_CTX_new();
    // Without a context every cipher stays null, which CCCrypt reports as kCCUnimplemented for
    // single DES and kCCMemoryFailure for the others.
    if (!libctx) return;
    OSSL_PROVIDER_load(libctx, "default");
    OSSL_PROVIDER_load(libctx, "legacy");  // absent legacy module: single DES reports unimplemented
    const char* cbc[] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
    const char* ecb[] = {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"};
    for (int i = 0; i < 3; ++i) {
      aesCbc[i] = EVP_CIPHER_fetch(libctx, cbc[i], nullptr);
      aesEcb[i] = EVP_CIPHER_fetch(libctx, ecb[i], nullptr);
    }
    desCbc = EVP_CIPHER_fetch(libctx, "DES-CBC", nullptr);
    desEcb = EVP_CIPHER_fetch(libctx, "DES-ECB", nullptr);
    des3Cbc = EVP_CIPHER_fetch(libctx, "DES-EDE3-CBC", nullptr);
    des3Ecb = EVP_CIPHER_fetch(libctx, "DES-EDE3-ECB", nullptr);
  }
};

const CipherTable& ciphers() {
  static const CipherTable* table = new CipherTable();  // kept for the life of the process
  return *table;
}

}  // namespace

// Zero for any other algorithm; Crypt then skips its IV length check.
std::size_t blockSize(CCAlgorithm alg) {
  switch (alg) {
    case kCCAlgorithmAES: return kCCBlockSizeAES128;
    case kCCAlgorithmDES: return kCCBlockSizeDES;
    case kCCAlgorithm3DES: return kCCBlockSize3DES;
    default: return 0;
  }
}

CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key, std::size_t keyLength,
                        const void* iv, const void* dataIn, std::size_t dataInLength, void* dataOut,
                        std::size_t dataOutAvailable, std::size_t* dataOutMoved) {
  // Cleared first, so every failure except kCCBufferTooSmall reports zero bytes moved.
  if (dataOutMoved) *dataOutMoved = 0;
  if (op != kCCEncrypt && op != kCCDecrypt) return kCCParamError;
  if (alg == kCCAlgorithmCAST || alg == kCCAlgorithmRC4 || alg == kCCAlgorithmRC2 || alg == kCCAlgorithmBlowfish)
    return kCCUnimplemented;
  if (!key) return kCCParamError;
  // Any option bit other than padding and ECB is refused.
  if (options & ~(kCCOptionPKCS7Padding | kCCOptionECBMode)) return kCCParamError;
  if (dataInLength && !dataIn) return kCCParamError;

  const bool ecb = options & kCCOptionECBMode;
  const bool padding = options & kCCOptionPKCS7Padding;
  const CipherTable& t = ciphers();
  const EVP_CIPHER* cipher = nullptr;
  switch (alg) {
    case kCCAlgorithmAES: {
      int index = keyLength == kCCKeySizeAES128 ? 0 : keyLength == kCCKeySizeAES192 ? 1 : keyLength == kCCKeySizeAES256 ? 2 : -1;
      if (index < 0) return kCCParamError;
      cipher = ecb ? t.aesEcb[index] : t.aesCbc[index];
      break;
    }
    case kCCAlgorithmDES:
      if (keyLength != kCCKeySizeDES) return kCCParamError;
      cipher = ecb ? t.desEcb : t.desCbc;
      if (!cipher) return kCCUnimplemented;
      break;
    case kCCAlgorithm3DES:
      if (keyLength != kCCKeySize3DES) return kCCParamError;
      cipher = ecb ? t.des3Ecb : t.des3Cbc;
      break;
    default: return kCCParamError;
  }
  if (!cipher) return kCCMemoryFailure;

  const std::size_t block = blockSize(alg);
  const bool encrypt = op == kCCEncrypt;
  // Decryption and unpadded encryption need whole blocks: 20 bytes of AES input fails here, 32
  // passes.
  if ((!encrypt || !padding) && dataInLength % block != 0) return kCCAlignmentError;
  // Padded encryption always adds between one byte and a whole block: 20 bytes of AES needs 32,
  // and 32 bytes needs 48.
  const std::size_t needed = encrypt && padding ? (dataInLength / block + 1) * block : dataInLength;
  if (dataOutAvailable < needed || (needed && !dataOut)) {
    // The required size is reported so the caller can retry with a large enough buffer.
    if (dataOutMoved) *dataOutMoved = needed;
    return kCCBufferTooSmall;
  }

  // CBC with no IV given starts from this zeroed block; ECB passes no IV at all.
  unsigned char zeroIV[16] = {};
  sec::detail::Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return kCCMemoryFailure;
  if (EVP_CipherInit_ex2(ctx.get(), cipher, static_cast<const unsigned char*>(key),
                         ecb ? nullptr : (iv ? static_cast<const unsigned char*>(iv) : zeroIV), encrypt ? 1 : 0,
                         nullptr) != 1)
    return kCCParamError;
  // With padding off, the final step fails on a partial block instead of padding it; the alignment
  // check above keeps that from happening.
  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);

  // Work in a scratch buffer: EVP may write a whole block more than the final count, and the
  // caller's buffer is only guaranteed to hold `needed` bytes.
  ns::Bytes scratch(needed + block);
  int produced = 0;
  int finalLength = 0;
  if (dataInLength &&
      EVP_CipherUpdate(ctx.get(), scratch.data(), &produced, static_cast<const unsigned char*>(dataIn),
                       static_cast<int>(dataInLength)) != 1)
    return kCCParamError;
  if (EVP_CipherFinal_ex(ctx.get(), scratch.data() + produced, &finalLength) != 1) {
    OPENSSL_cleanse(scratch.data(), scratch.size());
    // On decryption a failed final step usually means the last block's padding did not check out,
    // reported as kCCDecodeError.
    return encrypt ? kCCParamError : kCCDecodeError;
  }
  const std::size_t total = static_cast<std::size_t>(produced) + static_cast<std::size_t>(finalLength);
  // The total never exceeds needed, so it fits the caller's buffer checked above.
  if (total) std::memcpy(dataOut, scratch.data(), total);
  OPENSSL_cleanse(scratch.data(), scratch.size());
  if (dataOutMoved) *dataOutMoved = total;
  return kCCSuccess;
}

CCCryptorStatus Crypt(CCOperation op, CCAlgorithm alg, CCOptions options, const ns::Bytes& key, const ns::Bytes* iv,
                      const ns::Bytes& input, ns::Bytes* output) {
  // Emptied before any check, so every failure leaves the output empty.
  if (output) output->clear();
  if (!output) return kCCParamError;
  const std::size_t block = blockSize(alg);
  // An IV shorter than a block is refused, since the cipher reads a full block of IV.
  if (iv && block && iv->size() < block) return kCCParamError;
  // An empty key still passes a non-null pointer, so it reaches the key-length checks and fails
  // there with kCCParamError.
  static const unsigned char kNoKey = 0;
  // One spare block covers padded output: 20 bytes of AES input gets a 36-byte buffer for the 32
  // needed. For an algorithm with no block size the 16 is never used, since CCCrypt rejects the
  // algorithm.
  ns::Bytes out(input.size() + (block ? block : 16));
  std::size_t moved = 0;
  CCCryptorStatus status = CCCrypt(op, alg, options, key.empty() ? &kNoKey : key.data(), key.size(),
                                   iv ? iv->data() : nullptr, input.data(), input.size(), out.data(), out.size(), &moved);
  if (status != kCCSuccess) return status;
  out.resize(moved);
  *output = std::move(out);
  return kCCSuccess;
}

}  // namespace cc
