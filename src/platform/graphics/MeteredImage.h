// A picture from outside bytes made a ui::Image under the meter of the decode that wants it, for
// callers that bound what one picture may take (ui::Image::imageWithData meters each decode on its
// own, see io::ImageSource).
#pragma once

#include "platform/core/Value.h"
#include "platform/graphics/DecodeMeter.h"
#include "platform/graphics/UIImage.h"

namespace ui {

// Frame 0 of `data`, turned by its recorded orientation, listed and decoded under `meter` (nullptr:
// a meter of the default size); nullptr when undecodable or over the meter.
ImageRef meteredImageWithData(const ns::Bytes& data, double scale, io::DecodeMeter* meter);

}  // namespace ui
