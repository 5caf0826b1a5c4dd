/*
 * Frame and centre accessors for views, plus helpers for the layer's border and corners and for
 * loading a view from the SDK's nib bundle. Each setter reads the current frame or centre, changes
 * one part and writes it back.
 */
#include "usercenter/account/ui/UIViewExtension.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/Nib.h"
#include "usercenter/account/ui/CALayerZQColor.h"
#include "usercenter/account/session/SdkBundlePaths.h"

void UIViewExtension::setX(ui::View& view, double x) {
  // Each frame setter writes the whole frame back, so the components it does not touch keep their
  // current values.
  cg::Rect frame = view.frame();
  frame.origin.x = x;
  view.setFrame(frame);
}

double UIViewExtension::x(const ui::View& view) { return view.frame().origin.x; }

void UIViewExtension::setY(ui::View& view, double y) {
  cg::Rect frame = view.frame();
  frame.origin.y = y;
  view.setFrame(frame);
}

double UIViewExtension::y(const ui::View& view) { return view.frame().origin.y; }

void UIViewExtension::setCenterX(ui::View& view, double centerX) {
  // The centre setters go through center rather than frame, so the size stays the same and the
  // origin shifts by the change. Example: a 100-wide view at x 0 given setCenterX(100) moves to x
  // 50.
  cg::Point center = view.center();
  center.x = centerX;
  view.setCenter(center);
}

double UIViewExtension::centerX(const ui::View& view) { return view.center().x; }

void UIViewExtension::setCenterY(ui::View& view, double centerY) {
  cg::Point center = view.center();
  center.y = centerY;
  view.setCenter(center);
}

double UIViewExtension::centerY(const ui::View& view) { return view.center().y; }

void UIViewExtension::setWidth(ui::View& view, double width) {
  cg::Rect frame = view.frame();
  frame.size.width = width;
  view.setFrame(frame);
}

double UIViewExtension::width(const ui::View& view) { return view.frame().size.width; }

void UIViewExtension::setHeight(ui::View& view, double height) {
  cg::Rect frame = view.frame();
  frame.size.height = height;
  view.setFrame(frame);
}

double UIViewExtension::height(const ui::View& view) { return view.frame().size.height; }

void UIViewExtension::setSize(ui::View& view, cg::Size size) {
  cg::Rect frame = view.frame();
  frame.size = size;
  view.setFrame(frame);
}

cg::Size UIViewExtension::size(const ui::View& view) { return view.frame().size; }

void UIViewExtension::setOrigin(ui::View& view, cg::Point origin) {
  cg::Rect frame = view.frame();
  frame.origin = origin;
  view.setFrame(frame);
}

cg::Point UIViewExtension::origin(const ui::View& view) { return view.frame().origin; }

void UIViewExtension::setLayerBorderWidth(ui::View& view, double width, const ui::ColorRef& borderColor) {
  view.layer()->setBorderWidth(width);
  // A null colour clears the border colour, while the width still applies.
  CALayerZQColor::setBorderUIColor(*view.layer(), borderColor);
}

void UIViewExtension::setLayerCornerRadius(ui::View& view, double radius) {
  view.layer()->setCornerRadius(radius);
  // Masking to bounds clips subviews to the rounded corners, and it also clips anything drawn
  // outside the bounds.
  view.layer()->setMasksToBounds(true);
}

objc::ObjectRef UIViewExtension::ViewFromXib(const std::string& className) {
  auto bundle = ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath());
  // When no bundle exists at the SDK path, the result is null and no nib is loaded.
  if (!bundle) return nullptr;
  auto objects = ui::loadNibNamed(className, nullptr, bundle);
  // The last top-level object of the nib is returned, not the first; a nib with no objects gives
  // null.
  return objects.empty() ? nullptr : objects.back();
}
