/*
 * Computes HMACs through OpenSSL's EVP_MAC interface, using one HMAC implementation fetched on
 * first use. CCHmacContext keeps a MAC context and the expected MAC length in a heap State. init()
 * builds a fresh keyed context, update() feeds it, and final() writes the MAC and drops the
 * context, so each message needs a new init(). The C-style functions, the one-shot CCHmac and
 * hmac() run that same init, update, final sequence on a caller's or a local context.
 */
#include "platform/security/Hmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "platform/security/OpenSSLSupport.h"

namespace cc {

namespace {

// Gives the digest name passed to the library's HMAC as its digest parameter; an unknown algorithm
// gives null, which makes init() fail.
const char* digestName(CCHmacAlgorithm algorithm) {
  switch (algorithm) {
    case kCCHmacAlgSHA1: return "SHA1";
    case kCCHmacAlgMD5: return "MD5";
    case kCCHmacAlgSHA256: return "SHA256";
    case kCCHmacAlgSHA384: return "SHA384";
    case kCCHmacAlgSHA512: return "SHA512";
    case kCCHmacAlgSHA224: return "SHA224";
    default: return nullptr;
  }
}

EVP_MAC* hmacImplementation() {
  // Fetched once; the implementation object is immutable and shared by every context.
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

}  // namespace

// These are the output sizes of the underlying digests, and init() stores them as the length
// final() asks for.
std::size_t hmacLength(CCHmacAlgorithm algorithm) {
  switch (algorithm) {
    case kCCHmacAlgSHA1: return 20;
    case kCCHmacAlgMD5: return 16;
    case kCCHmacAlgSHA256: return 32;
    case kCCHmacAlgSHA384: return 48;
    case kCCHmacAlgSHA512: return 64;
    case kCCHmacAlgSHA224: return 28;
    default: return 0;
  }
}

// A null ctx means the context is unusable until a successful init(); length is 0 in that state.
struct CCHmacContext::State {
  sec::detail::Owned<EVP_MAC_CTX> ctx;
  std::size_t length = 0;
};

CCHmacContext::CCHmacContext() : state_(std::make_unique<State>()) {}
CCHmacContext::~CCHmacContext() = default;
CCHmacContext::CCHmacContext(CCHmacContext&&) noexcept = default;
CCHmacContext& CCHmacContext::operator=(CCHmacContext&&) noexcept = default;

// The old context and length are dropped first, so a failed init leaves the context unusable
// rather than still keyed for a previous message. The new context is stored only after the library
// accepted the key and digest.
bool CCHmacContext::init(CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength) {
  if (!state_) state_ = std::make_unique<State>();
  state_->ctx.reset();
  state_->length = 0;
  const char* name = digestName(algorithm);
  EVP_MAC* mac = hmacImplementation();
  if (!name || !mac) return false;
  sec::detail::Owned<EVP_MAC_CTX> ctx(EVP_MAC_CTX_new(mac));
  if (!ctx) return false;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(name), 0),
      OSSL_PARAM_construct_end(),
  };
  // An empty key is a valid HMAC key; the library wants a non-null pointer for it.
  static const unsigned char kEmptyKey = 0;
  const auto* k = keyLength ? static_cast<const unsigned char*>(key) : &kEmptyKey;
  if (EVP_MAC_init(ctx.get(), k, keyLength, params) != 1) return false;
  state_->ctx = std::move(ctx);
  state_->length = hmacLength(algorithm);
  return true;
}

// Ignored without a live context or with zero length.
void CCHmacContext::update(const void* data, std::size_t length) {
  if (!state_ || !state_->ctx || length == 0) return;
  EVP_MAC_update(state_->ctx.get(), static_cast<const unsigned char*>(data), length);
}

// The context is released after finishing, so further updates are ignored and another final()
// returns 0 until init() runs again; a library failure also returns 0.
std::size_t CCHmacContext::final(unsigned char* out) {
  if (!state_ || !state_->ctx) return 0;
  std::size_t n = 0;
  if (EVP_MAC_final(state_->ctx.get(), out, &n, state_->length) != 1) n = 0;
  state_->ctx.reset();
  return n;
}

// Sized to the expected length, then trimmed to what was written: 32 bytes for SHA-256, or empty
// when there was no live context.
ns::Bytes CCHmacContext::final() {
  ns::Bytes out(state_ ? state_->length : 0);
  out.resize(final(out.data()));
  return out;
}

// The success flag of init() is dropped; a failed init shows up only as an empty final().
void CCHmacInit(CCHmacContext* ctx, CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength) {
  ctx->init(algorithm, key, keyLength);
}

void CCHmacUpdate(CCHmacContext* ctx, const void* data, std::size_t dataLength) { ctx->update(data, dataLength); }

void CCHmacFinal(CCHmacContext* ctx, void* macOut) { ctx->final(static_cast<unsigned char*>(macOut)); }

// When init fails, nothing is written to macOut.
void CCHmac(CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength, const void* data,
            std::size_t dataLength, void* macOut) {
  CCHmacContext ctx;
  if (!ctx.init(algorithm, key, keyLength)) return;
  ctx.update(data, dataLength);
  ctx.final(static_cast<unsigned char*>(macOut));
}

// An unknown algorithm gives an empty result.
ns::Bytes hmac(CCHmacAlgorithm algorithm, const ns::Bytes& key, const ns::Bytes& data) {
  CCHmacContext ctx;
  if (!ctx.init(algorithm, key.data(), key.size())) return {};
  ctx.update(data.data(), data.size());
  return ctx.final();
}

}  // namespace cc
