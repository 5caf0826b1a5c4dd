// Keyed-hash message authentication (HMAC over MD5, SHA-1 and the SHA-2 family) in the call
// shapes the system's code uses: one-shot CCHmac into a caller's buffer, the Init/Update/Final
// context, and a byte-vector form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/Value.h"

namespace cc {

using CCHmacAlgorithm = std::uint32_t;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA1 = 0;
inline constexpr CCHmacAlgorithm kCCHmacAlgMD5 = 1;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA256 = 2;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA384 = 3;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA512 = 4;
inline constexpr CCHmacAlgorithm kCCHmacAlgSHA224 = 5;

// The MAC length of an algorithm; 0 for an unknown one.
std::size_t hmacLength(CCHmacAlgorithm algorithm);

// An incremental HMAC. An unknown algorithm leaves the context unusable: updates are ignored and
// the final MAC is empty.
class CCHmacContext {
 public:
  CCHmacContext();
  ~CCHmacContext();
  CCHmacContext(CCHmacContext&&) noexcept;
  CCHmacContext& operator=(CCHmacContext&&) noexcept;
  CCHmacContext(const CCHmacContext&) = delete;
  CCHmacContext& operator=(const CCHmacContext&) = delete;

  bool init(CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength);
  void update(const void* data, std::size_t length);
  // Writes hmacLength() bytes to `out`; returns how many were written.
  std::size_t final(unsigned char* out);
  ns::Bytes final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

void CCHmacInit(CCHmacContext* ctx, CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength);
void CCHmacUpdate(CCHmacContext* ctx, const void* data, std::size_t dataLength);
void CCHmacFinal(CCHmacContext* ctx, void* macOut);

// One-shot HMAC into `macOut` (which must hold the MAC length). An unknown algorithm writes nothing.
void CCHmac(CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength, const void* data,
            std::size_t dataLength, void* macOut);

// The MAC as bytes; empty for an unknown algorithm.
ns::Bytes hmac(CCHmacAlgorithm algorithm, const ns::Bytes& key, const ns::Bytes& data);

}  // namespace cc
