/*
 * Builds and reads the gateway envelope. ap_envelope_seal writes a five-digit length field and the
 * RSA block that ap_rsa_seal_key makes from the request key, then the five-digit length and
 * triple-DES cipher that ap_des3_ecb makes from the parameters. ap_request_body puts the head in
 * front of that sealed part. The gateway key text goes through ap_parse_public_key, which
 * base64-decodes it into a wiped buffer, and parseKeyBytes walks the DER with the ap_asn1 readers.
 * Every scratch buffer holding key bytes or plain text is zeroed before it is released.
 */
#include "payclient/transport/APayEnvelope.h"

#include <mbedtls/base64.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/rsa.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/Uuid.h"
#include "platform/security/Cryptor.h"

namespace {

constexpr char kKeyAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// 1.2.840.113549.1.1.1
constexpr unsigned char kRSAEncryptionOID[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

constexpr int kTagInteger = 0x02;
constexpr int kTagBitString = 0x03;
constexpr int kTagNull = 0x05;
constexpr int kTagOID = 0x06;
constexpr int kTagSequence = 0x30;

// Padding bytes for the RSA block come from the platform's secure source.
int secureRandom(void*, unsigned char* output, std::size_t length) {
  ns::secureRandomFill(output, length);
  return 0;
}

// Scratch memory that is wiped before it is released (it holds key bytes or plain text).
struct WipedBuffer {
  std::vector<unsigned char> bytes;
  explicit WipedBuffer(std::size_t n) : bytes(n, 0) {}
  ~WipedBuffer() {
    if (!bytes.empty()) mbedtls_platform_zeroize(bytes.data(), bytes.size());
  }
};

// Writes exactly five zero-filled digits, so 128 becomes "00128". snprintf puts its terminating
// NUL in digits[5], which is not copied. Callers keep value within kAPMaxFieldLength.
void writeField(unsigned char* out, std::size_t value) {
  char digits[6];
  std::snprintf(digits, sizeof digits, "%05zu", value);
  std::memcpy(out, digits, 5);
}

// Expects SEQUENCE { SEQUENCE { OID, optional NULL }, BIT STRING { SEQUENCE { INTEGER n, INTEGER e
// } } }, and each element must end where its container does. On success key->N and key->E hold the
// numbers, and key->len holds N's byte size.
int parseKeyBytes(ap_public_key* key, const unsigned char* p, const unsigned char* derEnd) {
  std::size_t len = 0;
  int rc = ap_asn1_get_tag(&p, derEnd, &len, kTagSequence);
  if (rc) return rc;
  const unsigned char* end = p + len;  // the SubjectPublicKeyInfo bounds everything below

  rc = ap_asn1_get_tag(&p, end, &len, kTagSequence);
  if (rc) return rc;
  const unsigned char* algorithmEnd = p + len;
  std::size_t oidLength = 0;
  rc = ap_asn1_get_tag(&p, algorithmEnd, &oidLength, kTagOID);
  if (rc) return rc;
  const unsigned char* oid = p;
  p += oidLength;
  // The parameter check runs before the identifier comparison, so badly shaped parameters give
  // kAPLengthMismatch even under another algorithm.
  if (p != algorithmEnd) {
    // Only a NULL parameter may follow the identifier, and it must close the AlgorithmIdentifier.
    std::size_t nullLength = 0;
    if (ap_asn1_get_tag(&p, algorithmEnd, &nullLength, kTagNull) != 0 || nullLength != 0 || p != algorithmEnd)
      return kAPLengthMismatch;
  }
  if (oidLength != sizeof kRSAEncryptionOID || std::memcmp(oid, kRSAEncryptionOID, oidLength) != 0)
    return kAPUnknownAlgorithm;

  rc = ap_asn1_get_tag(&p, end, &len, kTagBitString);
  if (rc) return rc;
  // The bit string's first content byte is its unused-bits count. It must be 0, and it is excluded
  // from bitStringEnd: a bit string of length 141 leaves 140 bytes for the inner sequence.
  if (len < 1) return kAPOutOfData;
  if (*p != 0) return kAPInvalidBitString;
  ++p;
  const unsigned char* bitStringEnd = p + (len - 1);

  rc = ap_asn1_get_tag(&p, end, &len, kTagSequence);
  if (rc) return rc;
  if (p + len != bitStringEnd) return kAPLengthMismatch;

  rc = ap_asn1_get_mpi(&p, end, &key->N);
  if (rc) return rc;
  rc = ap_asn1_get_mpi(&p, end, &key->E);
  if (rc) return rc;
  // The two integers must use up the rest of the SubjectPublicKeyInfo, so no bytes may trail the
  // exponent.
  if (p != end) return kAPLengthMismatch;

  // The temporary RSA context is only for mbedtls_rsa_check_pubkey's validation, and is freed
  // whatever the result. A 1024-bit modulus gives key->len 128, whatever leading zero byte the DER
  // integer carried.
  mbedtls_rsa_context rsa;
  mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, 0);
  rc = mbedtls_rsa_import(&rsa, &key->N, nullptr, nullptr, nullptr, &key->E);
  if (rc == 0) rc = mbedtls_rsa_check_pubkey(&rsa);
  mbedtls_rsa_free(&rsa);
  if (rc) return rc;
  key->len = mbedtls_mpi_size(&key->N);
  return 0;
}

}  // namespace

void ap_random_request_key(APayRequestKey* key) {
  if (!key) return;
  // The zeroing keeps the six bytes after the 24 key characters at 0.
  std::memset(key->bytes, 0, sizeof key->bytes);
  for (std::size_t i = 0; i < APayRequestKey::kLength; ++i) key->bytes[i] = kKeyAlphabet[ns::randomUniform(36)];
}

// For example, 20 gives 24, 24 gives 32 and 0 gives 8, because PKCS#7 padding always adds at least
// one byte.
std::size_t ap_des3_padded_length(std::size_t length) { return (length / 8 + 1) * 8; }

int ap_des3_ecb(unsigned char* output, std::size_t* size, const unsigned char* input, int length, int operation,
                APayRequestKey key) {
  if (!size || !input || (operation != kAPEncrypt && operation != kAPDecrypt)) return kAPInvalidInput;
  std::size_t inputLength =
      length > 0 ? static_cast<std::size_t>(length) : std::strlen(reinterpret_cast<const char*>(input));
  // The needed size comes from the input length in both directions, so a 32-byte cipher asks for
  // 40 bytes of room when it is decrypted.
  std::size_t needed = ap_des3_padded_length(inputLength);
  if (*size < needed) {
    *size = needed;
    return kAPSizeQuery;
  }
  if (!output) return kAPInvalidInput;
  // The cipher writes into wiped scratch memory, and only the bytes it produced reach output, so
  // output is untouched on failure.
  WipedBuffer scratch(needed);
  std::size_t moved = 0;
  cc::CCCryptorStatus status =
      cc::CCCrypt(operation == kAPEncrypt ? cc::kCCEncrypt : cc::kCCDecrypt, cc::kCCAlgorithm3DES,
                  cc::kCCOptionPKCS7Padding | cc::kCCOptionECBMode, key.bytes, cc::kCCKeySize3DES, nullptr, input,
                  inputLength, scratch.bytes.data(), needed, &moved);
  // Negative cipher statuses pass through unchanged, and any other failure becomes
  // kAPInvalidInput, so a positive result always means a byte count.
  if (status != cc::kCCSuccess) return status < 0 ? status : kAPInvalidInput;
  std::memcpy(output, scratch.bytes.data(), moved);
  *size = moved;
  return static_cast<int>(moved);
}

int ap_rsa_seal_key(unsigned char* output, std::size_t* size, APayRequestKey key, std::string_view publicKeyText) {
  if (!size) return 0;
  ap_public_key publicKey;
  ap_public_key_init(&publicKey);
  if (ap_parse_public_key(&publicKey, publicKeyText.data(), publicKeyText.size()) != 0) return 0;
  // A key that is not 1024 bits returns 0 even on a size query, so kAPSizeQuery only ever means a
  // usable key.
  if (publicKey.len != kAPKeyBlockLength) {
    ap_public_key_free(&publicKey);
    return 0;
  }
  if (!output || *size < kAPKeyBlockLength) {
    ap_public_key_free(&publicKey);
    *size = kAPKeyBlockLength;
    return kAPSizeQuery;
  }
  mbedtls_rsa_context rsa;
  mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, 0);
  unsigned char block[kAPKeyBlockLength];
  int rc = mbedtls_rsa_import(&rsa, &publicKey.N, nullptr, nullptr, nullptr, &publicKey.E);
  // Only the 24 key characters are encrypted, not the whole 30-byte buffer. The padding bytes come
  // from secureRandom.
  if (rc == 0)
    rc = mbedtls_rsa_pkcs1_encrypt(&rsa, secureRandom, nullptr, MBEDTLS_RSA_PUBLIC, APayRequestKey::kLength,
                                   reinterpret_cast<const unsigned char*>(key.bytes), block);
  mbedtls_rsa_free(&rsa);
  ap_public_key_free(&publicKey);
  if (rc != 0) return 0;
  std::memcpy(output, block, kAPKeyBlockLength);
  *size = kAPKeyBlockLength;
  return static_cast<int>(kAPKeyBlockLength);
}

int ap_envelope_seal(unsigned char* output, std::size_t* capacity, const unsigned char* parameters, int length,
                     APayRequestKey key, std::string_view publicKeyText) {
  // Never an empty body: the gateway gets a head alone instead.
  if (!capacity || !parameters || length <= 0) return kAPInvalidInput;
  std::size_t cipherLength = ap_des3_padded_length(static_cast<std::size_t>(length));
  if (cipherLength > kAPMaxFieldLength) return kAPInvalidInput;
  // For example, 100 parameter bytes give a 104-byte cipher, so the call needs 5 + 128 + 5 + 104 =
  // 242 bytes.
  std::size_t needed = 5 + kAPKeyBlockLength + 5 + cipherLength;
  if (!output || *capacity < needed) {
    *capacity = needed;
    return kAPSizeQuery;
  }

  unsigned char* p = output;
  writeField(p, kAPKeyBlockLength);
  p += 5;
  std::size_t blockSize = kAPKeyBlockLength;
  // The RSA block is written straight into output, right after its length field.
  if (ap_rsa_seal_key(p, &blockSize, key, publicKeyText) != static_cast<int>(kAPKeyBlockLength)) return 0;
  p += kAPKeyBlockLength;

  // The cipher's length field is filled in only after encryption, once the produced count has been
  // checked against cipherLength.
  unsigned char* cipherField = p;
  p += 5;
  std::size_t produced = cipherLength;
  int rc = ap_des3_ecb(p, &produced, parameters, length, kAPEncrypt, key);
  if (rc <= 0 || produced != cipherLength) {
    // This wipes the half-built envelope, which may already hold the key block and part of the
    // cipher.
    mbedtls_platform_zeroize(output, needed);
    return 0;
  }
  writeField(cipherField, produced);
  p += produced;
  *capacity = static_cast<std::size_t>(p - output);
  return static_cast<int>(*capacity);
}

int ap_envelope_open(unsigned char* output, std::size_t* size, const unsigned char* cipher, int length,
                     APayRequestKey key) {
  // A length of 0 is rejected here, because ap_des3_ecb would otherwise treat the cipher as
  // zero-terminated text and measure it.
  if (!cipher || length <= 0) return kAPInvalidInput;
  return ap_des3_ecb(output, size, cipher, length, kAPDecrypt, key);
}

void ap_public_key_init(ap_public_key* key) {
  if (!key) return;
  mbedtls_mpi_init(&key->N);
  mbedtls_mpi_init(&key->E);
  key->len = 0;
}

void ap_public_key_free(ap_public_key* key) {
  if (!key) return;
  mbedtls_mpi_free(&key->N);  // zeroes the limbs before releasing them
  mbedtls_mpi_free(&key->E);
  key->len = 0;
}

int ap_parse_public_key(ap_public_key* key, const char* text, std::size_t length) {
  if (!key) return kAPInvalidInput;
  // A null text is read as empty. It decodes to no bytes, and parseKeyBytes then fails with
  // kAPOutOfData.
  const auto* source = reinterpret_cast<const unsigned char*>(text ? text : "");
  if (!text) length = 0;
  std::size_t decodedLength = 0;
  // With no destination, mbedtls only measures the text; apart from an invalid character, its
  // result here just gives the size.
  int rc = mbedtls_base64_decode(nullptr, 0, &decodedLength, source, length);
  if (rc == MBEDTLS_ERR_BASE64_INVALID_CHARACTER) {
    ap_public_key_free(key);
    return kAPInvalidInput;
  }
  WipedBuffer der(decodedLength);
  if (decodedLength > 0) {
    // The second call writes the exact decoded length back into decodedLength, and that length
    // bounds the DER parse.
    rc = mbedtls_base64_decode(der.bytes.data(), der.bytes.size(), &decodedLength, source, length);
    if (rc != 0) {
      ap_public_key_free(key);
      return rc == MBEDTLS_ERR_BASE64_INVALID_CHARACTER ? kAPInvalidInput : kAPOutOfMemory;
    }
  }
  rc = parseKeyBytes(key, der.bytes.data(), der.bytes.data() + decodedLength);
  if (rc != 0) ap_public_key_free(key);
  return rc;
}

// Reads one tag byte and a short-form length or an 0x81/0x82 long form, so lengths up to 65535
// only. The cursor moves only on success: 30 82 01 22 gives length 290 and moves the cursor four
// bytes.
int ap_asn1_get_tag(const unsigned char** cursor, const unsigned char* end, std::size_t* length, int tag) {
  const unsigned char* p = *cursor;
  if (end - p < 1) return kAPOutOfData;
  if (*p != tag) return kAPUnexpectedTag;
  ++p;
  if (end - p < 1) return kAPOutOfData;
  std::size_t len = 0;
  if ((*p & 0x80) == 0) {
    len = *p++;
  } else if (*p == 0x81) {
    if (end - p < 2) return kAPOutOfData;
    len = p[1];
    p += 2;
  } else if (*p == 0x82) {
    if (end - p < 3) return kAPOutOfData;
    len = (static_cast<std::size_t>(p[1]) << 8) | p[2];
    p += 3;
  } else {
    return kAPInvalidLength;
  }
  // The element's content must fit before end, so later reads cannot run past the buffer.
  if (static_cast<std::size_t>(end - p) < len) return kAPOutOfData;
  *cursor = p;
  *length = len;
  return 0;
}

int ap_asn1_get_mpi(const unsigned char** cursor, const unsigned char* end, mbedtls_mpi* number) {
  std::size_t len = 0;
  int rc = ap_asn1_get_tag(cursor, end, &len, kTagInteger);
  if (rc) return rc;
  // The cursor moves past the integer even when the read fails; callers stop on the returned code.
  rc = mbedtls_mpi_read_binary(number, *cursor, len);
  *cursor += len;
  return rc;
}

std::optional<ns::Bytes> ap_request_body(const ns::Bytes& head, const std::optional<ns::Bytes>& sealed) {
  // An empty head, or one longer than five digits can express, yields no body.
  if (head.empty() || head.size() > kAPMaxFieldLength) return std::nullopt;
  // A 40-byte head gives "00040", the head, then the sealed part if there is one.
  ns::Bytes body(5);
  writeField(body.data(), head.size());
  body.insert(body.end(), head.begin(), head.end());
  if (sealed) body.insert(body.end(), sealed->begin(), sealed->end());
  return body;
}
