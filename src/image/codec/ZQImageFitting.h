// Web pictures are decoded for the view that shows them: no larger than its pixel size (and never
// above the shown-pixel cap, view or not), as one still frame ready for display, made smaller
// while it is decoded where the format allows.
#pragma once

#include <cstdint>

#include "platform/graphics/DecodeMeter.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"

struct ZQImageFitPlan {
  std::size_t width = 0, height = 0;  // the picture's pixels; 0 when unreadable
  // Already within the view's pixels (or, without a view size, within the cap): it may be
  // decoded as it is, animation and all.
  bool fitsAsIs = false;
  // The most bytes decoding it holds at once (either way).
  std::uint64_t workingBytes = 0;
};

// What decoding complete `data` for a view of `pixelSize` involves (an empty size: no view).
ZQImageFitPlan ZQPlanImageFit(const cg::DataRef& data, cg::Size pixelSize);
// The first frame made to fit `pixelSize` (and the cap), display-ready at `scale`, decoded under
// `meter` (without one, each decoding call is metered on its own); nullptr when it cannot be made.
ui::ImageRef ZQDecodeImageFitting(const cg::DataRef& data, double scale, cg::Size pixelSize,
                                  io::DecodeMeter* meter = nullptr);
