// Data through ZQImage and the decoder: every frame (in order, then a jump back, as an animated
// view and a seek do), durations, and re-encoding the animation. The image is made under a meter
// of what the plan for a picture shown as it is grants: a peak past it, or a charge left behind,
// is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageEncoder.h"
#include "image/codec/ZQImageFitting.h"
#include "platform/graphics/DecodeMeter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cg::DataRef d = cg::makeData(ns::Bytes(data, data + size));
  ZQImageRef image;
  const ZQImageFitPlan plan = ZQPlanImageFit(d, {});
  if (plan.fitsAsIs) {
    io::DecodeMeter meter(plan.workingBytes);
    image = ZQImage::imageWithData(d, 1, &meter);
    if (meter.inUse() != 0 || meter.peak() > plan.workingBytes) std::abort();
  } else {
    image = ZQImage::imageWithData(d, 1);
  }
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
