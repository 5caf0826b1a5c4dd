/*
 * Builds immutable bitmaps over byte providers that either own a byte array or borrow memory and
 * run a release function when destroyed. Pixel buffers come from the heap or, when large, from an
 * anonymous mapping. An image never copies its pixels on creation: it holds a provider, and a
 * provider made from a PixelBuffer keeps that buffer alive for as long as any image reads it.
 * Cropping and conversion produce new packed byte arrays that go back through the same validated
 * create path.
 */
#include "platform/graphics/Image.h"

#include "platform/foundation/FileManager.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>

namespace cg {

DataRef dataWithContentsOfRegularFile(const std::string& path) {
  auto bytes = ns::FileManager::readRegularFile(path, ns::kMaximumFileReadLength);
  // An empty read result becomes null rather than an empty data object.
  return bytes ? makeData(std::move(*bytes)) : nullptr;
}

std::shared_ptr<const ColorSpace> ColorSpace::createDeviceRGB() {
  return std::make_shared<const ColorSpace>(Model::RGB);
}
std::shared_ptr<const ColorSpace> ColorSpace::createDeviceGray() {
  return std::make_shared<const ColorSpace>(Model::Monochrome);
}

std::shared_ptr<const DataProvider> DataProvider::createWithData(const std::uint8_t* data, std::size_t size,
                                                                 Release release) {
  std::shared_ptr<DataProvider> p(new DataProvider());
  // The provider borrows these bytes: it never frees them and only calls release, if set, from its
  // destructor.
  p->data_ = data;
  p->size_ = size;
  p->release_ = std::move(release);
  return p;
}

std::shared_ptr<const DataProvider> DataProvider::createWithBytes(ns::Bytes bytes) {
  std::shared_ptr<DataProvider> p(new DataProvider());
  p->owned_ = std::move(bytes);
  // data_ is taken from owned_ after the move, so it points into the provider's own storage for
  // its whole life.
  p->data_ = p->owned_.data();
  p->size_ = p->owned_.size();
  return p;
}

DataProvider::~DataProvider() {
  if (release_) release_(data_, size_);
}

std::shared_ptr<PixelBuffer> PixelBuffer::allocate(std::size_t size) {
  std::shared_ptr<PixelBuffer> buffer(new PixelBuffer());
  // A 512x512 picture at 4 bytes per pixel is 1 MiB, so it is mapped; 100x100 is 40000 bytes, so
  // it comes from calloc. Anonymous mappings start zeroed, as calloc memory does.
  if (size >= kMappedBytes) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    buffer->data_ = static_cast<std::uint8_t*>(p);
    buffer->mapped_ = true;
  } else {
    // A zero-size request asks calloc for one byte, so an empty buffer is not reported as a
    // failure; size_ still records 0.
    buffer->data_ = static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (!buffer->data_) return nullptr;
  }
  buffer->size_ = size;
  return buffer;
}

PixelBuffer::~PixelBuffer() {
  // mapped_ picks the release that matches how allocate obtained the memory.
  if (mapped_) {
    ::munmap(data_, size_);
  } else {
    std::free(data_);
  }
}

std::shared_ptr<const DataProvider> PixelBuffer::provider(const std::shared_ptr<PixelBuffer>& self) const {
  // The lambda captures self, so the buffer outlives the provider and every image built on it; its
  // arguments are ignored.
  return DataProvider::createWithData(data_, size_, [self](const std::uint8_t*, std::size_t) {});
}

ImageRef Image::create(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                       std::size_t bitsPerPixel, std::size_t bytesPerRow, ColorSpaceRef space, BitmapInfo info,
                       DataProviderRef provider, bool shouldInterpolate) {
  if (!provider || width == 0 || height == 0) return nullptr;
  if (bitsPerComponent != 8 || bitsPerPixel != 32) return nullptr;
  if (!pixelLayoutFor(info, nullptr)) return nullptr;
  // The width is bounded first, so width * 4 cannot wrap; a width of 100 needs at least 400 bytes
  // per row.
  if (width > SIZE_MAX / 4 || bytesPerRow < width * 4) return nullptr;
  // Bounding height keeps bytesPerRow * height within size_t, which also covers the product in the
  // size check below.
  if (height > SIZE_MAX / bytesPerRow) return nullptr;
  // The last row needs only width * 4 bytes, not a full stride: width 100, height 3 and 512 bytes
  // per row need 512 * 2 + 400 = 1424 bytes.
  if (provider->size() < bytesPerRow * (height - 1) + width * 4) return nullptr;
  std::shared_ptr<Image> img(new Image());
  img->width_ = width;
  img->height_ = height;
  img->bytesPerRow_ = bytesPerRow;
  img->space_ = space ? std::move(space) : ColorSpace::createDeviceRGB();
  img->info_ = info;
  img->provider_ = std::move(provider);
  img->shouldInterpolate_ = shouldInterpolate;
  return img;
}

ImageRef Image::createWithImageInRect(const ImageRef& image, const Rect& rect) {
  if (!image || rect.isNull()) return nullptr;
  Rect r = rect.integral().intersection(Rect(0, 0, double(image->width()), double(image->height())));
  if (r.isEmpty()) return nullptr;
  auto x0 = static_cast<std::size_t>(r.minX()), y0 = static_cast<std::size_t>(r.minY());
  auto w = static_cast<std::size_t>(r.width()), h = static_cast<std::size_t>(r.height());
  // The crop is packed at w * 4 bytes per row, so rows are copied one at a time, skipping any
  // padding in the source stride.
  ns::Bytes out(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    std::copy_n(image->row(y0 + y) + x0 * 4, w * 4, out.data() + y * w * 4);
  // The crop goes through create with the source's color space, layout and interpolation flag.
  return create(w, h, 8, 32, w * 4, image->colorSpace(), image->bitmapInfo(),
                DataProvider::createWithBytes(std::move(out)), image->shouldInterpolate());
}

ns::Bytes Image::copyPixels(BitmapInfo info) const {
  ns::Bytes out(width_ * height_ * 4);
  convertPixels(bytes(), bytesPerRow_, info_, out.data(), width_ * 4, info, width_, height_);
  return out;
}

ImageRef makeImage(std::size_t width, std::size_t height, BitmapInfo info, ns::Bytes pixels) {
  return Image::create(width, height, 8, 32, width * 4, ColorSpace::createDeviceRGB(), info,
                       DataProvider::createWithBytes(std::move(pixels)));
}

ImageRef makeImage(std::size_t width, std::size_t height, BitmapInfo info, const PixelBufferRef& pixels) {
  if (!pixels) return nullptr;
  // The buffer is passed as its own owner, so the provider holds it while the image lives.
  return Image::create(width, height, 8, 32, width * 4, ColorSpace::createDeviceRGB(), info,
                       pixels->provider(pixels));
}

}  // namespace cg
