// An owned block of bytes with a length, as the risk-control SDK's digest code passes data
// around: made zero-filled, as a copy of a byte range, or from a C string. A failed allocation
// raises NSMallocException.
#pragma once

#include <cstddef>
#include <cstdint>

namespace risk {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { release(); }
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  static ByteBuffer zeroed(std::size_t length);
  static ByteBuffer copyOf(const void* bytes, std::size_t length);
  // The string's bytes without the terminating zero.
  static ByteBuffer fromCString(const char* text);

  // Smaller: the bytes beyond the new length are zeroed and the block is kept. Larger: a new
  // zero-filled block receives the old bytes.
  void resize(std::size_t length);
  // Frees the block; pointer and length become empty.
  void release();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t length() const { return length_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace risk
