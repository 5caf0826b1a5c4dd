/*
 * Sets a map annotation view's image from a URL. Each overload builds a ZQWebImageRequest and
 * hands it to runAnnotation. runAnnotation passes ZQWebImageSetImage a callback that writes the
 * view's image, a callback that picks the layer to fade, and the view's setter kept under
 * kAnnotationSetterKey. The getter and cancel only look that setter up, returning null or doing
 * nothing when it is missing. Arguments fill the request's fields in order, with nulls in the
 * slots not given.
 */
#include "image/web/MKAnnotationViewZQWebImage.h"

namespace {

// Only the address is used, as the key for the view's setter; it differs from the key the layer
// functions use.
char kAnnotationSetterKey = 0;

// As an image view's image slot: a fade only while the view is not highlighted.
void runAnnotation(const std::shared_ptr<mk::AnnotationView>& view, ZQWebImageRequest request) {
  // A null view drops the request before any callback can run.
  if (!view) return;
  auto apply = [](mk::AnnotationView& view, const ui::ImageRef& image) { view.setImage(image); };
  auto fadeLayer = [](mk::AnnotationView& view) -> ca::LayerRef {
    // The highlight state is read each time this callback is called, not fixed when the request
    // starts.
    return !view.isHighlighted() ? view.layer() : nullptr;
  };
  ZQWebImageSetImage(view, apply, fadeLayer, ZQWebImageSetterOf(*view, &kAnnotationSetterKey, true), std::move(request));
}

}  // namespace

ns::URLRef ZQ_imageURL(const std::shared_ptr<mk::AnnotationView>& view) {
  auto setter = view ? ZQWebImageSetterOf(*view, &kAnnotationSetterKey, false) : nullptr;
  return setter ? setter->imageURL() : nullptr;
}

void setZQ_imageURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url) { runAnnotation(view, {url.url()}); }

void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, const ui::ImageRef& placeholder) {
  runAnnotation(view, {url.url(), placeholder});
}

void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, ZQImageLoadOptions options) {
  runAnnotation(view, {url.url(), nullptr, options});
}

void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, ZQImageLoadCompletion completion) {
  // Manager, progress and transform stay null so the completion fills the last field.
  runAnnotation(view, {url.url(), placeholder, options, nullptr, nullptr, nullptr, std::move(completion)});
}

void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                        ZQImageLoadCompletion completion) {
  runAnnotation(view, {url.url(), placeholder, options, nullptr, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_setImageWithURL(const std::shared_ptr<mk::AnnotationView>& view, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion) {
  // All seven request fields are given here, so a caller-supplied manager replaces the shared one.
  runAnnotation(view, {url.url(), placeholder, options, manager, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_cancelCurrentImageRequest(const std::shared_ptr<mk::AnnotationView>& view) {
  auto setter = view ? ZQWebImageSetterOf(*view, &kAnnotationSetterKey, false) : nullptr;
  if (setter) setter->cancel();
}
