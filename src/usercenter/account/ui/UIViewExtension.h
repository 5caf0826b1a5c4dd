// UIView(Extension): frame shortcuts for the user-center screens (each setter changes only its
// part of the frame or centre), layer border and corner helpers, and loading a view from the
// layout file named after its class in the SDK bundle.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

class UIViewExtension {
 public:
  static void setX(ui::View& view, double x);
  static double x(const ui::View& view);
  static void setY(ui::View& view, double y);
  static double y(const ui::View& view);
  static void setCenterX(ui::View& view, double centerX);
  static double centerX(const ui::View& view);
  static void setCenterY(ui::View& view, double centerY);
  static double centerY(const ui::View& view);
  static void setWidth(ui::View& view, double width);
  static double width(const ui::View& view);
  static void setHeight(ui::View& view, double height);
  static double height(const ui::View& view);
  static void setSize(ui::View& view, cg::Size size);
  static cg::Size size(const ui::View& view);
  static void setOrigin(ui::View& view, cg::Point origin);
  static cg::Point origin(const ui::View& view);

  static void setLayerBorderWidth(ui::View& view, double width, const ui::ColorRef& borderColor);
  // The corner radius, with clipping to the bounds switched on.
  static void setLayerCornerRadius(ui::View& view, double radius);

  // The last top-level object of the layout file "<className>.nib" in the SDK bundle; nullptr
  // when the file is missing or holds nothing.
  static objc::ObjectRef ViewFromXib(const std::string& className);
  // The same for a registered view class, as that class (nullptr when the object is another kind).
  template <class T>
  static std::shared_ptr<T> ViewFromXib() {
    auto cls = T::class_();
    return cls ? std::dynamic_pointer_cast<T>(ViewFromXib(cls->name())) : nullptr;
  }
};
