// Whole data through an image source: type, count, properties and the first frames.
#include <cstddef>
#include <cstdint>

#include "platform/graphics/ImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto src = io::ImageSource::createWithData(cg::makeData(ns::Bytes(data, data + size)));
  if (!src) return 0;
  src->copyProperties();
  const std::size_t n = src->count();
  for (std::size_t i = 0; i < n && i < 8; ++i) {
    src->copyPropertiesAtIndex(i);
    src->createImageAtIndex(i);
  }
  return 0;
}
