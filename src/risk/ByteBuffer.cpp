/*
 * Owns one calloc'd block together with its length. Every allocation goes through allocateZeroed,
 * so new bytes start as zero and a failed allocation raises NSMallocException. A move hands the
 * block over and leaves the source empty, as release does, and copying is disabled, so exactly one
 * buffer frees each block.
 */
#include "risk/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/core/Exception.h"

namespace risk {

namespace {

std::uint8_t* allocateZeroed(std::size_t size) {
  // A zero-length buffer still owns a (one-byte) block, so "empty" and "released" stay distinct.
  auto* p = static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
  if (!p) objc::Exception::raise("NSMallocException", "*** attempt to allocate a byte buffer failed");
  return p;
}

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    // Frees this buffer's own block before taking the other's; the self-check keeps a self-move
    // from freeing the very block it would take.
    release();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ByteBuffer ByteBuffer::zeroed(std::size_t length) {
  ByteBuffer b;
  b.data_ = allocateZeroed(length);
  b.length_ = length;
  b.capacity_ = length;
  return b;
}

ByteBuffer ByteBuffer::copyOf(const void* bytes, std::size_t length) {
  ByteBuffer b = zeroed(length);
  // A null source leaves the zeroed bytes in place.
  if (length > 0 && bytes) std::memcpy(b.data_, bytes, length);
  return b;
}

ByteBuffer ByteBuffer::fromCString(const char* text) {
  return copyOf(text, text ? std::strlen(text) : 0);
}

void ByteBuffer::resize(std::size_t length) {
  // A released buffer has no block, so even resize(0) on it allocates.
  if (length <= length_ && data_) {
    std::memset(data_ + length, 0, length_ - length);
    length_ = length;
    return;
  }
  // Growth allocates the new block before freeing the old one, so a raise leaves the buffer as it
  // was.
  std::uint8_t* block = allocateZeroed(length);
  if (data_ && length_ > 0) std::memcpy(block, data_, length_);
  std::free(data_);
  data_ = block;
  length_ = length;
  capacity_ = length;
}

void ByteBuffer::release() {
  std::free(data_);
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

}  // namespace risk
