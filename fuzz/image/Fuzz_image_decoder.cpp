// Data through ZQImage and the decoder: every frame (in order, then a jump back, as an animated
// view and a seek do), durations, and re-encoding the animation.
#include <cstddef>
#include <cstdint>

#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cg::DataRef d = cg::makeData(ns::Bytes(data, data + size));
  auto image = ZQImage::imageWithData(d, 1);
  if (!image) return 0;
  const std::size_t n = image->animatedImageFrameCount();
  for (std::size_t i = 0; i < n && i < 16; ++i) {
    image->animatedImageFrameAtIndex(i);
    image->animatedImageDurationAtIndex(i);
  }
  if (n > 1) image->animatedImageFrameAtIndex(0);
  // Re-encoding is bounded work only for small canvases (a tiny file may declare a huge one).
  auto decoder = n > 1 && n <= 4 ? ZQImageDecoder::decoderWithData(d, 1) : nullptr;
  if (decoder && decoder->width() * decoder->height() <= (1u << 16))
    ZQImageEncoder::encodeImageWithDecoder(decoder, ZQImageTypePNG, 1);
  return 0;
}
