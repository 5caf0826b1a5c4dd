/*
 * Computes MD5, SHA-1 and SHA-256 through OpenSSL's EVP digest calls. A Digester owns one digest
 * context in a heap State and re-initialises it in reset(), which the constructor and every
 * final() call, so a digester is always ready for a new message. A moved-from digester has no
 * State and rebuilds one on its next call. The one-shot digest() goes straight to EVP_Digest. The
 * CC_* one-shot functions copy digest() output into the caller's buffer, and the context functions
 * forward to the Digester inside each context.
 */
#include "platform/security/Digest.h"

#include <openssl/evp.h>

#include <cstdlib>

#include <algorithm>
#include "platform/security/OpenSSLSupport.h"

namespace cc {

namespace {

// Maps the enum to an EVP digest; a value outside the three enumerators falls back to SHA-256
// instead of returning null.
const EVP_MD* evpDigest(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::MD5: return EVP_md5();
    case DigestAlgorithm::SHA1: return EVP_sha1();
    case DigestAlgorithm::SHA256: return EVP_sha256();
  }
  return EVP_sha256();
}

// Digest initialisation only fails when the library cannot allocate, which the platform treats
// like any other out-of-memory condition.
[[noreturn]] void digestFailure() { std::abort(); }

}  // namespace

std::size_t digestLength(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::MD5: return CC_MD5_DIGEST_LENGTH;
    case DigestAlgorithm::SHA1: return CC_SHA1_DIGEST_LENGTH;
    case DigestAlgorithm::SHA256: return CC_SHA256_DIGEST_LENGTH;
  }
  return 0;
}

// Kept behind a pointer so the header names no OpenSSL type.
struct Digester::State {
  sec::detail::Owned<EVP_MD_CTX> ctx{EVP_MD_CTX_new()};
};

Digester::Digester(DigestAlgorithm algorithm) : algorithm_(algorithm), state_(std::make_unique<State>()) {
  if (!state_->ctx) digestFailure();
  reset();
}

Digester::~Digester() = default;
Digester::Digester(Digester&&) noexcept = default;
Digester& Digester::operator=(Digester&&) noexcept = default;

// A null state_ only occurs after this digester was moved from, and recreating it here lets such a
// digester be used again; an initialisation failure aborts through digestFailure.
void Digester::reset() {
  if (!state_) state_ = std::make_unique<State>();
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), evpDigest(algorithm_), nullptr) != 1) digestFailure();
}

void Digester::update(const void* data, std::size_t length) {
  if (!state_) reset();
  // Zero-length updates return before the library call, so a null data pointer with length 0 is
  // accepted.
  if (length == 0) return;
  EVP_DigestUpdate(state_->ctx.get(), data, length);
}

// After writing the digest it calls reset(), so the next update starts a new message with the same
// algorithm.
void Digester::final(unsigned char* out) {
  if (!state_) reset();
  unsigned int n = 0;
  EVP_DigestFinal_ex(state_->ctx.get(), out, &n);
  reset();
}

ns::Bytes Digester::final() {
  ns::Bytes out(digestLength(algorithm_));
  final(out.data());
  return out;
}

// Zero-length input is passed as a pointer to kEmpty so the library never sees null data; it still
// digests as the empty message, for example 16 bytes for MD5.
ns::Bytes digest(DigestAlgorithm algorithm, const void* data, std::size_t length) {
  ns::Bytes out(digestLength(algorithm));
  unsigned int n = 0;
  static const unsigned char kEmpty = 0;
  if (EVP_Digest(length ? data : &kEmpty, length, out.data(), &n, evpDigest(algorithm), nullptr) != 1) digestFailure();
  return out;
}

// Copies exactly the digest length (16, 20 or 32 bytes) into md.
unsigned char* CC_MD5(const void* data, CC_LONG length, unsigned char* md) {
  auto d = digest(DigestAlgorithm::MD5, data, length);
  std::copy(d.begin(), d.end(), md);
  return md;
}

unsigned char* CC_SHA1(const void* data, CC_LONG length, unsigned char* md) {
  auto d = digest(DigestAlgorithm::SHA1, data, length);
  std::copy(d.begin(), d.end(), md);
  return md;
}

unsigned char* CC_SHA256(const void* data, CC_LONG length, unsigned char* md) {
  auto d = digest(DigestAlgorithm::SHA256, data, length);
  std::copy(d.begin(), d.end(), md);
  return md;
}

int CC_MD5_Init(CC_MD5_CTX* c) { c->digester.reset(); return 1; }
int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG length) { c->digester.update(data, length); return 1; }
int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c) { c->digester.final(md); return 1; }
int CC_SHA1_Init(CC_SHA1_CTX* c) { c->digester.reset(); return 1; }
int CC_SHA1_Update(CC_SHA1_CTX* c, const void* data, CC_LONG length) { c->digester.update(data, length); return 1; }
int CC_SHA1_Final(unsigned char* md, CC_SHA1_CTX* c) { c->digester.final(md); return 1; }
int CC_SHA256_Init(CC_SHA256_CTX* c) { c->digester.reset(); return 1; }
int CC_SHA256_Update(CC_SHA256_CTX* c, const void* data, CC_LONG length) { c->digester.update(data, length); return 1; }
int CC_SHA256_Final(unsigned char* md, CC_SHA256_CTX* c) { c->digester.final(md); return 1; }

}  // namespace cc
