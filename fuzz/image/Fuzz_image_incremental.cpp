// Data arriving in pieces (sizes taken from the input) through the decoder, showing frame 0 at
// every step as progressive display does, then the final data.
#include <cstddef>
#include <cstdint>

#include "image/codec/ZQImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t step = 64 + std::size_t(data[0]) * 16;
  ns::Bytes all(data + 1, data + size);
  ZQImageDecoder decoder(1);
  for (std::size_t n = step; n < all.size(); n += step) {
    decoder.updateData(cg::makeData(ns::Bytes(all.begin(), all.begin() + long(n))), false);
    decoder.frameAtIndex(0, (n / step) % 2 == 0);
  }
  decoder.updateData(cg::makeData(all), true);
  for (std::size_t i = 0; i < decoder.frameCount() && i < 4; ++i) decoder.frameAtIndex(i, true);
  return 0;
}
