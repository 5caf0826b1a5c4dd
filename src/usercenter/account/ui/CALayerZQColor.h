// CALayer(ZQColor): a layer's border colour as a colour object, so code (and layout files, which
// know colours only as objects) can hand the border colour around like any other colour.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/ui/Layer.h"

class CALayerZQColor {
 public:
  // No colour clears the border colour.
  static void setBorderUIColor(ca::Layer& layer, const ui::ColorRef& color);
  // nullptr when the layer has no border colour.
  static ui::ColorRef borderUIColor(const ca::Layer& layer);
};
