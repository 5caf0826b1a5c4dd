/*
 * Loads an image view's image or highlighted image from a URL through the shared web-image flow.
 * Each slot keeps one setter on the view as an associated object under its own key, so a new load
 * on one slot cancels only that slot's older request. Every public entry funnels into
 * runImageView, urlOf or cancelSlot with a flag naming the slot. runImageView decides per view
 * whether animated pictures are kept and where a fade may go.
 */
#include "image/web/UIImageViewZQWebImage.h"

#include "image/view/ZQAnimatedImageView.h"

namespace {

// Only the addresses matter: they are two distinct keys, giving one setter per slot.
char kImageSetterKey = 0;
char kHighlightedImageSetterKey = 0;

// The request is taken by value, so its animates flag can be overwritten without touching the
// caller's copy. Any animates value a caller passes through ZQ_setImageWithRequest is replaced
// here. For a plain view the flow then adds the static-only option, so only a first frame is
// decoded.
void runImageView(const std::shared_ptr<ui::ImageView>& view, bool highlightedSlot, ZQWebImageRequest request) {
  if (!view) return;
  auto setter = ZQWebImageSetterOf(*view, highlightedSlot ? &kHighlightedImageSetterKey : &kImageSetterKey, true);
  // Only an animated image view plays what it is given; a plain one shows a still frame.
  request.animates = dynamic_cast<ZQAnimatedImageView*>(view.get()) != nullptr;
  auto apply = [highlightedSlot](ui::ImageView& view, const ui::ImageRef& image) {
    if (highlightedSlot) {
      view.setHighlightedImage(image);
    } else {
      view.setImage(image);
    }
  };
  // The image slot fades while the view is not highlighted, the highlighted slot while it is.
  auto fadeLayer = [highlightedSlot](ui::ImageView& view) -> ca::LayerRef {
    // Example: loading the highlighted slot while the view is not highlighted compares false with
    // true, so the result is null and no fade is added or removed.
    return view.isHighlighted() == highlightedSlot ? view.layer() : nullptr;
  };
  // The setter was made at the lookup above with create set, so even a null URL leaves one on the
  // view, and the flow uses it to cancel the slot's older request.
  ZQWebImageSetImage(view, apply, fadeLayer, setter, std::move(request));
}

// Reads without creating: a view that never loaded this slot answers null rather than gaining an
// empty setter.
ns::URLRef urlOf(const std::shared_ptr<ui::ImageView>& view, bool highlightedSlot) {
  if (!view) return nullptr;
  auto setter = ZQWebImageSetterOf(*view, highlightedSlot ? &kHighlightedImageSetterKey : &kImageSetterKey, false);
  return setter ? setter->imageURL() : nullptr;
}

// Looks up without creating, so cancelling a slot that never loaded does nothing.
void cancelSlot(const std::shared_ptr<ui::ImageView>& view, bool highlightedSlot) {
  if (!view) return;
  auto setter = ZQWebImageSetterOf(*view, highlightedSlot ? &kHighlightedImageSetterKey : &kImageSetterKey, false);
  if (setter) setter->cancel();
}

}  // namespace

ns::URLRef ZQ_imageURL(const std::shared_ptr<ui::ImageView>& view) { return urlOf(view, false); }

void ZQ_setImageWithRequest(const std::shared_ptr<ui::ImageView>& view, ZQWebImageRequest request) {
  runImageView(view, false, std::move(request));
}

// The bare URL form has no placeholder. When the memory cache misses and KeepCurrentImage is not
// set, the view is cleared to null until the download arrives.
void setZQ_imageURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url) {
  runImageView(view, false, {url.url()});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        const ui::ImageRef& placeholder) {
  runImageView(view, false, {url.url(), placeholder});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        ZQImageLoadOptions options) {
  runImageView(view, false, {url.url(), nullptr, options});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options, ZQImageLoadCompletion completion) {
  runImageView(view, false, {url.url(), placeholder, options, nullptr, nullptr, nullptr, std::move(completion)});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion) {
  runImageView(view, false,
      {url.url(), placeholder, options, nullptr, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_setImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                        const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                        const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion) {
  runImageView(view, false,
      {url.url(), placeholder, options, manager, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_cancelCurrentImageRequest(const std::shared_ptr<ui::ImageView>& view) { cancelSlot(view, false); }

ns::URLRef ZQ_highlightedImageURL(const std::shared_ptr<ui::ImageView>& view) { return urlOf(view, true); }

// A null URL clears the highlighted image (the placeholder is null and no keep option is set) and
// cancels the slot's request without starting a new one.
void setZQ_highlightedImageURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url) {
  runImageView(view, true, {url.url()});
}

void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   const ui::ImageRef& placeholder) {
  runImageView(view, true, {url.url(), placeholder});
}

void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   ZQImageLoadOptions options) {
  runImageView(view, true, {url.url(), nullptr, options});
}

void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                   ZQImageLoadCompletion completion) {
  runImageView(view, true, {url.url(), placeholder, options, nullptr, nullptr, nullptr, std::move(completion)});
}

void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                   ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                                   ZQImageLoadCompletion completion) {
  runImageView(view, true,
      {url.url(), placeholder, options, nullptr, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_setHighlightedImageWithURL(const std::shared_ptr<ui::ImageView>& view, const ZQWebImageURL& url,
                                   const ui::ImageRef& placeholder, ZQImageLoadOptions options,
                                   const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                                   ZQImageLoadTransform transform, ZQImageLoadCompletion completion) {
  runImageView(view, true,
      {url.url(), placeholder, options, manager, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_cancelCurrentHighlightedImageRequest(const std::shared_ptr<ui::ImageView>& view) { cancelSlot(view, true); }
