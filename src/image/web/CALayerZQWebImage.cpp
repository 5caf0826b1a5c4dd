/*
 * Loads a layer's contents from a URL. Each setter overload packs its arguments into a
 * ZQWebImageRequest and hands it to run. run passes ZQWebImageSetImage an apply callback, a
 * fade-layer callback and the layer's setter, fetched under kSetterKey with the create flag set.
 * The URL getter and cancel look the setter up with the flag cleared and do nothing when none
 * comes back. Braced arguments fill the request in order: url, placeholder, options, manager,
 * progress, transform, completion.
 */
#include "image/web/CALayerZQWebImage.h"

namespace {

// Only the address of this char is used, as the key for the layer's setter; it is a separate key
// from the annotation view's.
char kSetterKey = 0;

// The layer shows the image's bitmap; a fade goes on the layer itself.
void run(const std::shared_ptr<ca::Layer>& layer, ZQWebImageRequest request) {
  // A null layer drops the request here, so none of its callbacks are ever called.
  if (!layer) return;
  // A null image sets the contents to null, clearing the old bitmap instead of keeping it.
  auto apply = [](ca::Layer& layer, const ui::ImageRef& image) { layer.setContents(image ? image->CGImage() : nullptr); };
  // The layer fades itself, so the fade target is the same layer that gets the contents.
  auto fadeLayer = [](ca::Layer& layer) -> ca::LayerRef { return layer.sharedFromThis<ca::Layer>(); };
  ZQWebImageSetImage(layer, apply, fadeLayer, ZQWebImageSetterOf(*layer, &kSetterKey, true), std::move(request));
}

}  // namespace

ns::URLRef ZQ_imageURL(const std::shared_ptr<ca::Layer>& layer) {
  auto setter = layer ? ZQWebImageSetterOf(*layer, &kSetterKey, false) : nullptr;
  return setter ? setter->imageURL() : nullptr;
}

void setZQ_imageURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url) { run(layer, {url.url()}); }

void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, const ui::ImageRef& placeholder) {
  run(layer, {url.url(), placeholder});
}

void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, ZQImageLoadOptions options) {
  run(layer, {url.url(), nullptr, options});
}

void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, ZQImageLoadCompletion completion) {
  // Manager, progress and transform are passed as null in their slots so the completion lands in
  // the last field.
  run(layer, {url.url(), placeholder, options, nullptr, nullptr, nullptr, std::move(completion)});
}

void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, ZQImageLoadProgress progress, ZQImageLoadTransform transform,
                        ZQImageLoadCompletion completion) {
  run(layer, {url.url(), placeholder, options, nullptr, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_setImageWithURL(const std::shared_ptr<ca::Layer>& layer, const ZQWebImageURL& url, const ui::ImageRef& placeholder,
                        ZQImageLoadOptions options, const ZQWebImageManagerRef& manager, ZQImageLoadProgress progress,
                        ZQImageLoadTransform transform, ZQImageLoadCompletion completion) {
  run(layer, {url.url(), placeholder, options, manager, std::move(progress), std::move(transform), std::move(completion)});
}

void ZQ_cancelCurrentImageRequest(const std::shared_ptr<ca::Layer>& layer) {
  auto setter = layer ? ZQWebImageSetterOf(*layer, &kSetterKey, false) : nullptr;
  if (setter) setter->cancel();
}
