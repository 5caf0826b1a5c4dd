// Images by name from a bundle, as screens ask for their artwork: "logo" finds "logo@3x.png",
// "logo@2x.png" or "logo.png" (the screen's own scale first, then the nearest), or a JPEG, and
// the image carries the scale its file was made for. Loaded images are kept for later asks.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"

namespace ns {
class Bundle;
}

namespace ui {

// nullptr when no file matches or it cannot be decoded. A name may carry a sub-directory and
// an extension ("icons/close.png").
ImageRef imageNamed(const std::string& name, const std::shared_ptr<ns::Bundle>& bundle = nullptr);
// Forgets the cached images (a memory warning does this).
void purgeNamedImages();

}  // namespace ui
