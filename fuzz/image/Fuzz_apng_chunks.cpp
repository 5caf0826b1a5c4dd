// Animated PNG: the chunk walk, every frame's rebuilt PNG, and composition in a jumping order; the
// walk, table and first frame within what the decode's plan grants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/codec/ZQImageDecoder.h"
#include "image/codec/ZQImageFitting.h"
#include "image/codec/ZQPNGInfo.h"
#include "platform/graphics/DecodeMeter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs without the signature get it, so the walk is always reached.
  ns::Bytes bytes;
  if (size < 8 || data[0] != 0x89) bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  bytes.insert(bytes.end(), data, data + size);
  auto info = ZQParsePNGChunks(bytes.data(), bytes.size());
  if (info) {
    for (std::uint32_t i = 0; i < info->frameCount() && i < 16; ++i)
      ZQPNGCopyFrameData(*info, bytes.data(), bytes.size(), i);
  }
  // The walk, the table and the first frame under a meter of what the plan for the picture shown
  // as it is grants: a peak past it, or a charge left behind, is a fault.
  const cg::DataRef whole = cg::makeData(bytes);
  const ZQImageFitPlan plan = ZQPlanImageFit(whole, {});
  ZQImageDecoderRef decoder;
  {
    io::DecodeMeter meter(plan.fitsAsIs ? plan.workingBytes : std::uint64_t(-1));
    decoder = ZQImageDecoder::decoderWithData(whole, 1, &meter);
    if (decoder) decoder->frameAtIndex(0, true, &meter);
    if (meter.inUse() != 0 || (plan.fitsAsIs && meter.peak() > plan.workingBytes)) std::abort();
  }
  if (!decoder) return 0;
  const std::size_t n = decoder->frameCount();
  for (std::size_t i = 0; i < n && i < 12; ++i) decoder->frameAtIndex(i, true);
  if (n > 2) {
    decoder->frameAtIndex(1, false);
    decoder->frameAtIndex(n - 1, true);
  }
  return 0;
}
