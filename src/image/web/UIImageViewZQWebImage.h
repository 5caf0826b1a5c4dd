// UIImageView(ZQWebImage): an image view shows an image from a URL: the placeholder at once, the
// memory-cached image at once, else the downloaded one when it arrives (optionally faded in,
// optionally as growing partial images); a newer URL on the same slot always wins. The image and
// the highlighted image are two slots, each with its own request.
#pragma once

#include "image/web/ZQWebImageFlow.h"
#include "platform/ui/ImageView.h"

// The image slot.
ns::URLRef ZQ_imageURL(const std::shared_ptr<ui::ImageView>& view);
void setZQ_imageURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url);
void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        const ui::ImageRef& placeholder);
void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        ZQImageLoadOptions options);
void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options, ZQImageLoadCompletion completion);
void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
// A null manager means the shared one.
void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                        const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
// Every field of the request given (the form that carries the view's pixel size).
void ZQ_setImageWithRequest(const std::shared_ptr<ui::ImageView>& view, ZQWebImageRequest request);
void ZQ_cancelCurrentImageRequest(const std::shared_ptr<ui::ImageView>& view);

// The highlighted-image slot: its fade goes only while the view is highlighted.
ns::URLRef ZQ_highlightedImageURL(const std::shared_ptr<ui::ImageView>& view);
void setZQ_highlightedImageURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url);
void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   const ui::ImageRef& placeholder);
void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   ZQImageLoadOptions options);
void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                   ZQImageLoadCompletion completion);
void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                   ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                   ZQImageLoadCompletion completion);
void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                   const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                                   ZQImageLoadTransform transform, ZQImageLoadCompletion completion);
void ZQ_cancelCurrentHighlightedImageRequest(const std::shared_ptr<ui::ImageView>& view);
