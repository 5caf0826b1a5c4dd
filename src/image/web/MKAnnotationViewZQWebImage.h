// MKAnnotationView(ZQWebImage): a map annotation view's image from a URL, with the image view's
// flow.
#pragma once

#include "image/web/ZQWebImageFlow.h"
#include "platform/ui/MapAnnotationView.h"

// Null for a null view, or when the view has no setter to ask.
ns::URLRef ZQ_imageURL(const std::shared_ptr<mk::AnnotationView>& view);
// Loads the URL with no placeholder, default options, the shared manager and no callbacks.
void setZQ_imageURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url);
void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, const ui::ImageRef& placeholder);
// Leaves the placeholder null and applies only the given options.
void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, ZQImageLoadOptions options);
// Only the completion is reported; progress and transform are left unset.
void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, ZQImageLoadCompletion completion);
void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                        ZQImageLoadCompletion completion);
// A null manager means the shared one.
void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
// Cancels only through a setter that is found; a null view or no setter makes this a no-op.
void ZQ_cancelCurrentImageRequest(const std::shared_ptr<mk::AnnotationView>& view);
