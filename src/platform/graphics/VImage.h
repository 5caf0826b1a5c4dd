// vimage:: pixel-buffer routines on 8-bit, four-channel (32-bit) pixels: buffers, box convolution
// with edge extension, 4 x 4 colour matrix multiplication, and reflections. Channel i of a pixel is
// its i-th byte in memory, whatever the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vimage {

struct Buffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t height = 0, width = 0, rowBytes = 0;

  std::uint8_t* row(std::size_t y) { return data.get() + y * rowBytes; }
  const std::uint8_t* row(std::size_t y) const { return data.get() + y * rowBytes; }
};

enum Error : long {
  kvImageNoError = 0,
  kvImageInvalidParameter = -21772,
  kvImageMemoryAllocationError = -21771,
  kvImageBufferSizeMismatch = -21766,
};

// Allocates height x width pixels of 32 bits (rows aligned to 32 bytes).
Error bufferInit(Buffer& buffer, std::size_t height, std::size_t width, std::size_t bitsPerPixel);

// Each output pixel is the rounded mean of the kernelHeight x kernelWidth box around it (odd sizes),
// pixels beyond the edges repeating the edge. Cost does not grow with the kernel size.
Error boxConvolveARGB8888(const Buffer& src, Buffer& dst, std::size_t kernelHeight, std::size_t kernelWidth);

// out[j] = clamp((sum over i of in[i] * matrix[i * 4 + j] + postBias[j]) / divisor, 0, 255), the
// division truncating toward zero.
Error matrixMultiplyARGB8888(const Buffer& src, Buffer& dst, const std::int16_t matrix[16], std::int32_t divisor,
                             const std::int32_t* postBias = nullptr);

// In place when src and dst are the same buffer.
Error verticalReflectARGB8888(const Buffer& src, Buffer& dst);
Error horizontalReflectARGB8888(const Buffer& src, Buffer& dst);

}  // namespace vimage
