// cg::Image is an immutable bitmap: pixel size, layout and the bytes behind it (a data provider).
// Decoders make them, contexts draw them and snapshot into them. Shared as ImageRef.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Geometry.h"

namespace cg {

// Encoded or raw bytes shared without copying (the stand-in for an immutable data object).
using DataRef = std::shared_ptr<const ns::Bytes>;
inline DataRef makeData(ns::Bytes bytes) { return std::make_shared<const ns::Bytes>(std::move(bytes)); }
// A picture file's bytes: a regular file within the whole-file read limit, else null (a pipe
// would hold the reader, a device such as /dev/zero would never end).
DataRef dataWithContentsOfRegularFile(const std::string& path);

class ColorSpace {
 public:
  enum class Model { Monochrome, RGB };
  explicit ColorSpace(Model model) : model_(model) {}
  static std::shared_ptr<const ColorSpace> createDeviceRGB();
  static std::shared_ptr<const ColorSpace> createDeviceGray();
  Model model() const { return model_; }
  std::size_t numberOfComponents() const { return model_ == Model::RGB ? 3 : 1; }

 private:
  Model model_;
};
using ColorSpaceRef = std::shared_ptr<const ColorSpace>;

// Bytes an image reads; the release function (if any) runs when the last user lets go.
class DataProvider {
 public:
  using Release = std::function<void(const std::uint8_t* data, std::size_t size)>;
  static std::shared_ptr<const DataProvider> createWithData(const std::uint8_t* data, std::size_t size,
                                                            Release release);
  static std::shared_ptr<const DataProvider> createWithBytes(ns::Bytes bytes);
  ~DataProvider();
  DataProvider(const DataProvider&) = delete;
  DataProvider& operator=(const DataProvider&) = delete;

  const std::uint8_t* bytes() const { return data_; }
  std::size_t size() const { return size_; }
  ns::Bytes copyData() const { return ns::Bytes(data_, data_ + size_); }

 private:
  DataProvider() = default;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  Release release_;
  ns::Bytes owned_;
};
using DataProviderRef = std::shared_ptr<const DataProvider>;

// The pixels of a large picture in a mapping of their own: given back to the system when the last
// user lets go, rather than left in an allocator's arena of the thread that decoded them. Smaller
// buffers come from the heap.
class PixelBuffer {
 public:
  // Buffers of at least this many bytes are mapped.
  static constexpr std::size_t kMappedBytes = std::size_t{256} << 10;
  // Zeroed bytes; nullptr when the memory cannot be had.
  static std::shared_ptr<PixelBuffer> allocate(std::size_t size);
  ~PixelBuffer();
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool mapped() const { return mapped_; }
  // A provider that keeps the buffer while images read it.
  std::shared_ptr<const DataProvider> provider(const std::shared_ptr<PixelBuffer>& self) const;

 private:
  PixelBuffer() = default;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
 public:
  // nullptr unless 8 bits per component, 32 bits per pixel, a supported layout, rows that hold
  // the width and a provider holding every row.
  static ImageRef create(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                         std::size_t bitsPerPixel, std::size_t bytesPerRow, ColorSpaceRef space,
                         BitmapInfo info, DataProviderRef provider, bool shouldInterpolate = true);
  // A new image of the pixels in `rect` (pixel units, top-left origin), clipped to the image;
  // nullptr when nothing remains.
  static ImageRef createWithImageInRect(const ImageRef& image, const Rect& rect);

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  std::size_t bitsPerComponent() const { return 8; }
  std::size_t bitsPerPixel() const { return 32; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  const ColorSpaceRef& colorSpace() const { return space_; }
  BitmapInfo bitmapInfo() const { return info_; }
  std::uint32_t alphaInfo() const { return alphaInfoOf(info_); }
  std::uint32_t byteOrder() const { return byteOrderOf(info_); }
  bool hasAlpha() const { return alphaInfoHasAlpha(alphaInfo()); }
  bool shouldInterpolate() const { return shouldInterpolate_; }
  const DataProviderRef& dataProvider() const { return provider_; }
  const std::uint8_t* bytes() const { return provider_->bytes(); }
  const std::uint8_t* row(std::size_t y) const { return bytes() + y * bytesPerRow_; }

  // The pixels converted to `info` with tightly packed rows (width * 4).
  ns::Bytes copyPixels(BitmapInfo info) const;

 private:
  Image() = default;
  std::size_t width_ = 0, height_ = 0, bytesPerRow_ = 0;
  ColorSpaceRef space_;
  BitmapInfo info_ = 0;
  DataProviderRef provider_;
  bool shouldInterpolate_ = true;
};

// A new image of `width` x `height` pixels in layout `info` over `pixels` (rows of width * 4).
ImageRef makeImage(std::size_t width, std::size_t height, BitmapInfo info, ns::Bytes pixels);
ImageRef makeImage(std::size_t width, std::size_t height, BitmapInfo info, const PixelBufferRef& pixels);

}  // namespace cg
