// CALayer(ZQWebImage): a layer's contents from a URL, with the image view's flow; a nil
// placeholder clears the contents.
#pragma once

#include "image/web/ZQWebImageFlow.h"
#include "platform/ui/Layer.h"

// Returns the URL held by the layer's setter, or null for a null layer or when no setter is found.
ns::URLRef ZQ_imageURL(const std::shared_ptr<ca::Layer>& layer);
// Loads the URL alone: no placeholder, default options, the shared manager and no callbacks.
void setZQ_imageURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url);
void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, const ui::ImageRef& placeholder);
// Passes no placeholder, only the given options, with no callbacks.
void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, ZQImageLoadOptions options);
// Only the completion is reported here; progress and transform are left unset.
void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, ZQImageLoadCompletion completion);
void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                        ZQImageLoadCompletion completion);
// A null manager means the shared one.
void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
// Cancels through the setter found for the layer; a null layer or a missing setter makes this a
// no-op.
void ZQ_cancelCurrentImageRequest(const std::shared_ptr<ca::Layer>& layer);
