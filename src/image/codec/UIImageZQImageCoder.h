// UIImage(ZQImageCoder): what the image library asks of every image: a copy that draws without
// lazy decoding, a flag remembering that an image is already decoded, data that keeps animated
// data intact, and saving to the photo album.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Error.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"

// An image safe to draw without decoding (the image itself when already decoded).
ui::ImageRef ZQ_imageByDecoded(const ui::ImageRef& image);
bool ZQ_isDecodedForDisplay(const ui::ImageRef& image);
void ZQ_setIsDecodedForDisplay(const ui::ImageRef& image, bool decoded);
// Writes the image's data to the saved-photos album on a background queue; the block (may be
// empty) gets the asset URL and error on the main thread.
void ZQ_saveToAlbumWithCompletionBlock(const ui::ImageRef& image,
                                       std::function<void(const std::string& assetURL, const ns::ErrorRef& error)> block);
cg::DataRef ZQ_imageDataRepresentation(const ui::ImageRef& image);
// `forSystem`: data that other software can read (animated data only when GIF or PNG).
cg::DataRef ZQ_dataRepresentationForSystem(const ui::ImageRef& image, bool forSystem);
