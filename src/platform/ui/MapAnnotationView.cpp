/*
 * Shows one image filling its bounds. Setting the image resizes the view to the image's size about
 * its unchanged centre and asks for a redraw, and registration exposes image and highlighted to
 * the runtime.
 */
#include "platform/ui/MapAnnotationView.h"

#include "platform/ui/RuntimeSupport.h"

namespace mk {

AnnotationView::AnnotationView(const cg::Rect& frame) : ui::View(frame) { setOpaque(false); }

void AnnotationView::setImage(const ui::ImageRef& image) {
  image_ = image;
  cg::Size size = image ? image->size() : cg::Size{0, 0};
  // The centre is read before setBounds and set again after it, so the view keeps its place.
  cg::Point center = this->center();
  setBounds(cg::Rect(0, 0, size.width, size.height));
  setCenter(center);
  setNeedsDisplay();
}

void AnnotationView::drawRect(const cg::Rect&) {
  if (image_) image_->drawInRect(bounds());
}

OBJC_REGISTER_NAMED(AnnotationView, "MKAnnotationView", "UIView") {
  ui::detail::accessor(cls, "image", &AnnotationView::image, &AnnotationView::setImage);
  ui::detail::accessor(cls, "highlighted", &AnnotationView::isHighlighted, &AnnotationView::setHighlighted);
}

}  // namespace mk
