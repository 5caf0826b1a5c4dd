/*
 * Runs pixel routines over 4-byte pixels. bufferInit allocates padded rows, and each filter first
 * checks that source and destination have data and equal sizes. The box filter builds a table of
 * horizontal window sums, slides a column sum down it and divides with Divider, so its cost per
 * pixel is fixed. The matrix multiply and the reflections read each pixel, or pixel pair, before
 * writing, which lets them run in place.
 */
#include "platform/graphics/VImage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vimage {

// Accepts only 32 bits per pixel and leaves the buffer untouched on any error. Rows round up to a
// multiple of 32 bytes: width 10 gives 40 bytes, padded to 64.
Error bufferInit(Buffer& buffer, std::size_t height, std::size_t width, std::size_t bitsPerPixel) {
  if (height == 0 || width == 0 || bitsPerPixel != 32) return kvImageInvalidParameter;
  if (width > (SIZE_MAX - 31) / 4) return kvImageInvalidParameter;
  std::size_t rowBytes = (width * 4 + 31) & ~std::size_t(31);
  if (height > SIZE_MAX / rowBytes) return kvImageInvalidParameter;
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[rowBytes * height]);
  if (!data) return kvImageMemoryAllocationError;
  buffer.data = std::move(data);
  buffer.height = height;
  buffer.width = width;
  buffer.rowBytes = rowBytes;
  return kvImageNoError;
}

namespace {

// Exact floor(n / d) for n < 2^30 by multiply and shift.
struct Divider {
  std::uint64_t m = 0;
  int shift = 0;
  // shift is 30 plus log2 of d rounded up, and m is 2^shift / d rounded up. For d = 9: l = 4,
  // shift = 34, m = ceil(2^34 / 9).
  explicit Divider(std::uint64_t d) {
    int l = 0;
    while ((std::uint64_t(1) << l) < d) ++l;
    shift = 30 + l;
    m = ((std::uint64_t(1) << shift) + d - 1) / d;
  }
  std::uint32_t operator()(std::uint64_t n) const { return std::uint32_t((n * m) >> shift); }
};

}  // namespace

Error boxConvolveARGB8888(const Buffer& src, Buffer& dst, std::size_t kh, std::size_t kw) {
  if (!src.data || !dst.data || (kh & 1) == 0 || (kw & 1) == 0) return kvImageInvalidParameter;
  if (src.width != dst.width || src.height != dst.height) return kvImageBufferSizeMismatch;
  // Caps the area at 2^20, so the largest column sum, 2^20 * 255 plus half, stays under 2^30,
  // Divider's exact range.
  if (kh * kw > (std::size_t(1) << 20)) return kvImageInvalidParameter;
  const std::size_t w = src.width, h = src.height;
  const std::ptrdiff_t rx = std::ptrdiff_t(kw / 2), ry = std::ptrdiff_t(kh / 2);
  // Horizontal window sums of every row, then a sliding sum of rows.
  std::vector<std::uint32_t> hsum;
  try {
    hsum.resize(w * h * 4);
  } catch (const std::bad_alloc&) {
    return kvImageMemoryAllocationError;
  }
  auto clampX = [&](std::ptrdiff_t x) { return std::size_t(std::clamp<std::ptrdiff_t>(x, 0, std::ptrdiff_t(w) - 1)); };
  auto clampY = [&](std::ptrdiff_t y) { return std::size_t(std::clamp<std::ptrdiff_t>(y, 0, std::ptrdiff_t(h) - 1)); };
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* s = src.row(y);
    std::uint32_t* out = &hsum[y * w * 4];
    std::uint32_t acc[4] = {0, 0, 0, 0};
    for (std::ptrdiff_t i = -rx; i <= rx; ++i) {
      const std::uint8_t* p = s + clampX(i) * 4;
      for (int c = 0; c < 4; ++c) acc[c] += p[c];
    }
    for (std::size_t x = 0; x < w; ++x) {
      std::memcpy(out + x * 4, acc, sizeof acc);
      const std::uint8_t* add = s + clampX(std::ptrdiff_t(x) + rx + 1) * 4;
      const std::uint8_t* sub = s + clampX(std::ptrdiff_t(x) - rx) * 4;
      // Adds the pixel entering on the right and drops the one leaving on the left. The unsigned
      // difference may wrap, but the running sum stays exact because the true sum is never
      // negative.
      for (int c = 0; c < 4; ++c) acc[c] += std::uint32_t(add[c]) - sub[c];
    }
  }
  const std::uint64_t area = std::uint64_t(kh) * kw;
  const Divider div(area);
  const std::uint64_t half = area / 2;
  std::vector<std::uint32_t> acc(w * 4, 0);
  for (std::ptrdiff_t i = -ry; i <= ry; ++i) {
    const std::uint32_t* r = &hsum[clampY(i) * w * 4];
    for (std::size_t k = 0; k < w * 4; ++k) acc[k] += r[k];
  }
  // dst is written only from hsum, so dst may be the same buffer as src.
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* d = dst.row(y);
    // Adding half the area before dividing rounds to nearest: nine 200s sum to 1800, plus 4 is
    // 1804, and divided by 9 that gives 200.
    for (std::size_t k = 0; k < w * 4; ++k) d[k] = std::uint8_t(div(acc[k] + half));
    const std::uint32_t* add = &hsum[clampY(std::ptrdiff_t(y) + ry + 1) * w * 4];
    const std::uint32_t* sub = &hsum[clampY(std::ptrdiff_t(y) - ry) * w * 4];
    for (std::size_t k = 0; k < w * 4; ++k) acc[k] += add[k] - sub[k];
  }
  return kvImageNoError;
}

Error matrixMultiplyARGB8888(const Buffer& src, Buffer& dst, const std::int16_t matrix[16], std::int32_t divisor,
                             const std::int32_t* postBias) {
  if (!src.data || !dst.data || divisor == 0) return kvImageInvalidParameter;
  if (src.width != dst.width || src.height != dst.height) return kvImageBufferSizeMismatch;
  for (std::size_t y = 0; y < src.height; ++y) {
    const std::uint8_t* s = src.row(y);
    std::uint8_t* d = dst.row(y);
    for (std::size_t x = 0; x < src.width; ++x, s += 4, d += 4) {
      // Copying the pixel first lets dst be src. Matrix row i is input channel i and column j
      // output channel j. An identity matrix with 256 on the diagonal and divisor 256 copies the
      // pixel.
      std::int32_t in[4] = {s[0], s[1], s[2], s[3]};
      for (int j = 0; j < 4; ++j) {
        std::int32_t sum = postBias ? postBias[j] : 0;
        for (int i = 0; i < 4; ++i) sum += in[i] * matrix[i * 4 + j];
        d[j] = std::uint8_t(std::clamp(sum / divisor, 0, 255));
      }
    }
  }
  return kvImageNoError;
}

Error verticalReflectARGB8888(const Buffer& src, Buffer& dst) {
  if (!src.data || !dst.data) return kvImageInvalidParameter;
  if (src.width != dst.width || src.height != dst.height) return kvImageBufferSizeMismatch;
  const std::size_t n = src.width * 4, h = src.height;
  std::vector<std::uint8_t> tmp(n);
  // Swaps row y with row h - 1 - y through tmp; the middle row of an odd height meets itself,
  // which memmove allows.
  for (std::size_t y = 0; y < (h + 1) / 2; ++y) {
    std::size_t z = h - 1 - y;
    std::memcpy(tmp.data(), src.row(y), n);
    std::memmove(dst.row(y), src.row(z), n);
    std::memcpy(dst.row(z), tmp.data(), n);
  }
  return kvImageNoError;
}

Error horizontalReflectARGB8888(const Buffer& src, Buffer& dst) {
  if (!src.data || !dst.data) return kvImageInvalidParameter;
  if (src.width != dst.width || src.height != dst.height) return kvImageBufferSizeMismatch;
  const std::size_t w = src.width;
  for (std::size_t y = 0; y < src.height; ++y) {
    const std::uint8_t* s = src.row(y);
    std::uint8_t* d = dst.row(y);
    for (std::size_t x = 0; x < (w + 1) / 2; ++x) {
      std::uint8_t a[4], b[4];
      std::memcpy(a, s + x * 4, 4);
      std::memcpy(b, s + (w - 1 - x) * 4, 4);
      std::memcpy(d + x * 4, b, 4);
      std::memcpy(d + (w - 1 - x) * 4, a, 4);
    }
  }
  return kvImageNoError;
}

}  // namespace vimage
