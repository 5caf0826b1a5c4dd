/*
 * Builds colour values and the shared colour objects that wrap them. The factories place a
 * cg::Color in a new shared ui::Color, and the accessors and description read its fields back.
 */
#include "platform/graphics/Color.h"

#include "platform/core/Format.h"

namespace cg {

std::vector<double> Color::components() const {
  // A grey colour keeps its white in red, so red stands for white here.
  if (model == ColorModel::Monochrome) return {red, alpha};
  return {red, green, blue, alpha};
}

}  // namespace cg

namespace ui {

ColorRef Color::colorWithWhite(double white, double alpha) {
  return std::make_shared<Color>(cg::Color::gray(white, alpha));
}

ColorRef Color::colorWithRed(double red, double green, double blue, double alpha) {
  return std::make_shared<Color>(cg::Color::rgb(red, green, blue, alpha));
}

ColorRef Color::colorWithAlphaComponent(double alpha) const {
  return std::make_shared<Color>(color_.withAlpha(alpha));
}

bool Color::getWhite(double* white, double* alpha) const {
  // The model decides the answer, not the values: rgb(0.5, 0.5, 0.5, 1) still answers false.
  if (color_.model != cg::ColorModel::Monochrome) return false;
  if (white) *white = color_.red;
  if (alpha) *alpha = color_.alpha;
  return true;
}

bool Color::getRed(double* red, double* green, double* blue, double* alpha) const {
  if (red) *red = color_.red;
  if (green) *green = color_.green;
  if (blue) *blue = color_.blue;
  if (alpha) *alpha = color_.alpha;
  return true;
}

std::string Color::description() const {
  if (color_.model == cg::ColorModel::Monochrome)
    return ns::format("UIExtendedGrayColorSpace %g %g", color_.red, color_.alpha);
  return ns::format("UIExtendedSRGBColorSpace %g %g %g %g", color_.red, color_.green, color_.blue,
                    color_.alpha);
}

bool Color::isEqual(const objc::Object& other) const {
  auto* o = dynamic_cast<const Color*>(&other);
  // Any object that is not a Color is unequal. The default operator== also compares the model, so
  // gray(0.5, 1) and rgb(0.5, 0.5, 0.5, 1) differ.
  return o && o->color_ == color_;
}

}  // namespace ui
