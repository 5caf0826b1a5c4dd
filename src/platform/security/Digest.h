// Message digests (MD5, SHA-1, SHA-256) in the call shapes the system's code uses: one-shot
// CC_MD5/CC_SHA1/CC_SHA256 into a caller's buffer, the Init/Update/Final contexts, and byte-vector
// forms for C++ callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/Value.h"

namespace cc {

using CC_LONG = std::uint32_t;

inline constexpr int CC_MD5_DIGEST_LENGTH = 16;
inline constexpr int CC_SHA1_DIGEST_LENGTH = 20;
inline constexpr int CC_SHA256_DIGEST_LENGTH = 32;
inline constexpr int CC_MD5_BLOCK_BYTES = 64;
inline constexpr int CC_SHA1_BLOCK_BYTES = 64;
inline constexpr int CC_SHA256_BLOCK_BYTES = 64;

enum class DigestAlgorithm { MD5, SHA1, SHA256 };

std::size_t digestLength(DigestAlgorithm algorithm);

// An incremental digest. final() returns the digest and leaves the digester ready for a new
// message of the same algorithm.
class Digester {
 public:
  explicit Digester(DigestAlgorithm algorithm);
  ~Digester();
  Digester(Digester&&) noexcept;
  Digester& operator=(Digester&&) noexcept;
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  DigestAlgorithm algorithm() const { return algorithm_; }
  void update(const void* data, std::size_t length);
  void update(const ns::Bytes& data) { update(data.data(), data.size()); }
  void update(std::string_view text) { update(text.data(), text.size()); }
  ns::Bytes final();
  // Writes digestLength() bytes to `out`.
  void final(unsigned char* out);
  void reset();

 private:
  DigestAlgorithm algorithm_;
  struct State;
  std::unique_ptr<State> state_;
};

ns::Bytes digest(DigestAlgorithm algorithm, const void* data, std::size_t length);
inline ns::Bytes md5(const ns::Bytes& data) { return digest(DigestAlgorithm::MD5, data.data(), data.size()); }
inline ns::Bytes md5(std::string_view text) { return digest(DigestAlgorithm::MD5, text.data(), text.size()); }
inline ns::Bytes sha1(const ns::Bytes& data) { return digest(DigestAlgorithm::SHA1, data.data(), data.size()); }
inline ns::Bytes sha1(std::string_view text) { return digest(DigestAlgorithm::SHA1, text.data(), text.size()); }
inline ns::Bytes sha256(const ns::Bytes& data) { return digest(DigestAlgorithm::SHA256, data.data(), data.size()); }
inline ns::Bytes sha256(std::string_view text) { return digest(DigestAlgorithm::SHA256, text.data(), text.size()); }

// One-shot digests into `md` (which must hold the digest length); they return `md`.
unsigned char* CC_MD5(const void* data, CC_LONG length, unsigned char* md);
unsigned char* CC_SHA1(const void* data, CC_LONG length, unsigned char* md);
unsigned char* CC_SHA256(const void* data, CC_LONG length, unsigned char* md);

// Contexts for the incremental calls. They own their digest state and free it when destroyed.
struct CC_MD5_CTX {
  Digester digester{DigestAlgorithm::MD5};
};
struct CC_SHA1_CTX {
  Digester digester{DigestAlgorithm::SHA1};
};
struct CC_SHA256_CTX {
  Digester digester{DigestAlgorithm::SHA256};
};

// Each returns 1, as the originals do.
int CC_MD5_Init(CC_MD5_CTX* c);
int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG length);
int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c);
int CC_SHA1_Init(CC_SHA1_CTX* c);
int CC_SHA1_Update(CC_SHA1_CTX* c, const void* data, CC_LONG length);
int CC_SHA1_Final(unsigned char* md, CC_SHA1_CTX* c);
int CC_SHA256_Init(CC_SHA256_CTX* c);
int CC_SHA256_Update(CC_SHA256_CTX* c, const void* data, CC_LONG length);
int CC_SHA256_Final(unsigned char* md, CC_SHA256_CTX* c);

}  // namespace cc
