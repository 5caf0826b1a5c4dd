// Data as a web picture is decoded: planned for a list row's view and for none, then decoded for
// it under a meter of the planned bytes, as the decode budget grants them, and once more by a
// decode whose view goes away after a number of steps taken from the input; a picture that fits
// as it is is also made into an animated image under the meter, whose later frames are decoded
// after the meter has gone, and made through the picture entry into the still first frame a view
// that does not play it shows. A charge left behind once a decode has ended, or a peak past the
// plan, is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageFitting.h"
#include "image/codec/ZQPictureDecoding.h"
#include "platform/graphics/DecodeMeter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned stepsWanted = data[0];
  cg::DataRef d = cg::makeData(ns::Bytes(data + 1, data + size));
  for (const cg::Size view : {cg::Size{140, 140}, cg::Size{}}) {
    const ZQImageFitPlan plan = ZQPlanImageFit(d, view);
    if (plan.width == 0) continue;
    {
      io::DecodeMeter meter(plan.workingBytes);
      ZQDecodeImageFitting(d, 1, view, &meter);
      if (meter.inUse() != 0 || meter.peak() > plan.workingBytes) std::abort();
    }
    unsigned asked = 0;
    io::DecodeMeter meter(plan.workingBytes, [&] { return ++asked <= stepsWanted; });
    ZQDecodeImageFitting(d, 1, view, &meter);
    if (meter.inUse() != 0) std::abort();
    if (!plan.fitsAsIs) continue;
    ZQImageRef image;
    {
      io::DecodeMeter asIs(plan.workingBytes);
      image = ZQImage::imageWithData(d, 1, &asIs);
      // What the animated image keeps (its data, frame table, canvases) is in the plan too.
      if (asIs.inUse() != 0 || asIs.peak() > plan.workingBytes) std::abort();
    }
    {
      ZQPictureRequest request;
      request.pixelSize = view;
      request.shape = ZQPictureShape::Still;
      io::DecodeMeter still(plan.workingBytes);
      ZQDecodePicture(d, request, plan, still);
      if (still.inUse() != 0 || still.peak() > plan.workingBytes) std::abort();
    }
    if (image) {
      const std::size_t frames = image->animatedImageFrameCount();
      for (std::size_t i = 1; i < frames && i < 4; ++i) image->animatedImageFrameAtIndex(i);
    }
  }
  return 0;
}
