// The byte work of the gateway envelope: the per-request key, triple DES over it, the RSA block
// that carries it to the gateway, and the reader of the gateway's base64 DER public key.
//
// Functions that write into a caller's buffer follow one size-query rule: the caller passes
// the output pointer and, in and out, the size available; a null output or too small a size
// returns kAPSizeQuery and writes the needed size back, so a caller asks, allocates, and calls
// again.
//
// Request body: "%05d" head length, head, then the sealed part (ap_envelope_seal): "00128", the
// 128-byte RSA block of the key text, "%05d" cipher length, the cipher. Answer body: "%05d" head
// length, head, "%05d" cipher length, cipher (no key block).
#pragma once

#include <mbedtls/bignum.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/Value.h"

// 24 characters of 0-9 and a-z in a zero-filled 30-byte buffer: the key text the RSA block
// carries, and (its 24 bytes as they are) the triple-DES key. Passed by value.
struct APayRequestKey {
  static constexpr std::size_t kLength = 24;
  char bytes[30] = {};

  std::string_view text() const { return std::string_view(bytes, kLength); }
};

// Result codes.
inline constexpr int kAPSizeQuery = -16;        // output missing or too small; needed size written back
inline constexpr int kAPInvalidInput = -18;     // bad input (a base64 character, a missing buffer, a length)
inline constexpr int kAPOutOfData = -20;        // a length runs past its container, or an element is missing
inline constexpr int kAPUnexpectedTag = -22;    // an element has the wrong tag
inline constexpr int kAPInvalidLength = -24;    // a length form other than one byte, 0x81 or 0x82
inline constexpr int kAPLengthMismatch = -26;   // an element does not end where its container ends
inline constexpr int kAPInvalidBitString = -288;  // the bit string's unused-bits count is not 0
inline constexpr int kAPUnknownAlgorithm = -448;  // the algorithm is not rsaEncryption
inline constexpr int kAPOutOfMemory = 1;          // no memory for the decoded key bytes

inline constexpr int kAPEncrypt = 0;
inline constexpr int kAPDecrypt = 1;

// The RSA block is made only under a 1024-bit key.
inline constexpr std::size_t kAPKeyBlockLength = 128;
// Every length field has five decimal digits.
inline constexpr std::size_t kAPMaxFieldLength = 99999;

// The gateway's public key: modulus and public exponent.
struct ap_public_key {
  mbedtls_mpi N;
  mbedtls_mpi E;
  std::size_t len = 0;  // the byte size of N
};

// Fills the key from the platform's secure random source.
void ap_random_request_key(APayRequestKey* key);

// The cipher length for `length` plain bytes: rounded up to whole 8-byte blocks, plus a block when
// already whole (PKCS#7 always pads).
std::size_t ap_des3_padded_length(std::size_t length);

// Triple DES (ECB, PKCS#7) under the key's 24 bytes. A length of 0 or less means `input` is a
// zero-terminated text and is measured. Needed size: the padded length; too small a size is
// kAPSizeQuery, while enough size with no output is kAPInvalidInput. Returns the produced byte
// count (also written to *size), or the cipher's failure status (negative: bad padding,
// misaligned input).
int ap_des3_ecb(unsigned char* output, std::size_t* size, const unsigned char* input, int length, int operation,
                APayRequestKey key);

// The 128-byte RSA PKCS#1 v1.5 block of the key's 24 characters under the given public key text
// (base64 DER). Returns 128, kAPSizeQuery, or 0 (size untouched) when the key cannot be read, is
// not 1024 bits, or the encryption fails.
int ap_rsa_seal_key(unsigned char* output, std::size_t* size, APayRequestKey key, std::string_view publicKeyText);

// The sealed part of a request: "00128", the RSA block, "%05d" cipher length, the cipher of the
// parameter bytes. Needed capacity: 10 + 128 + padded length. Returns the bytes written,
// kAPSizeQuery, kAPInvalidInput (no parameters, or so many that the cipher length needs more
// than five digits), or 0 when the RSA block cannot be made.
int ap_envelope_seal(unsigned char* output, std::size_t* capacity, const unsigned char* parameters, int length,
                     APayRequestKey key, std::string_view publicKeyText);

// Decrypts an answer's cipher under the request's key (ap_des3_ecb's rules, but an empty cipher
// is kAPInvalidInput rather than a measured text).
int ap_envelope_open(unsigned char* output, std::size_t* size, const unsigned char* cipher, int length,
                     APayRequestKey key);

// Reads a base64 (line breaks allowed) DER SubjectPublicKeyInfo of an RSA key. 0 on success;
// otherwise one of the codes above or the bignum library's public-key check failure, and the
// key is released.
void ap_public_key_init(ap_public_key* key);
int ap_parse_public_key(ap_public_key* key, const char* text, std::size_t length);
void ap_public_key_free(ap_public_key* key);

// DER readers: a tag with its length (the cursor moves behind the length), and an INTEGER read
// as an unsigned big-endian number (the cursor moves behind it).
int ap_asn1_get_tag(const unsigned char** cursor, const unsigned char* end, std::size_t* length, int tag);
int ap_asn1_get_mpi(const unsigned char** cursor, const unsigned char* end, mbedtls_mpi* number);

// A whole request body: "%05d" head length, the head, then the sealed part when there is one.
// nullopt when the head is empty or longer than five digits can say.
std::optional<ns::Bytes> ap_request_body(const ns::Bytes& head, const std::optional<ns::Bytes>& sealed);
