// Colours: cg::Color is a value in a grey or RGB model with alpha (what drawing takes);
// ui::Color is the shared colour object that views and image operations pass around (nullptr
// stands for "no colour").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"

namespace cg {

enum class ColorModel { Monochrome, RGB };

struct Color {
  ColorModel model = ColorModel::RGB;
  double red = 0, green = 0, blue = 0, alpha = 0;  // for Monochrome, red = green = blue = white

  static Color gray(double white, double alpha) {
    return {ColorModel::Monochrome, white, white, white, alpha};
  }
  static Color rgb(double r, double g, double b, double a) { return {ColorModel::RGB, r, g, b, a}; }
  // Components as the model counts them: {white, alpha} or {r, g, b, a}.
  std::vector<double> components() const;
  std::size_t numberOfComponents() const { return model == ColorModel::Monochrome ? 2 : 4; }
  Color withAlpha(double a) const {
    Color c = *this;
    c.alpha = a;
    return c;
  }
  bool operator==(const Color&) const = default;
};

}  // namespace cg

namespace ui {

class Color;
using ColorRef = std::shared_ptr<Color>;

class Color : public objc::Object {
 public:
  explicit Color(cg::Color color) : color_(color) {}
  static ColorRef colorWithWhite(double white, double alpha);
  static ColorRef colorWithRed(double red, double green, double blue, double alpha);
  static ColorRef clearColor() { return colorWithWhite(0, 0); }
  static ColorRef blackColor() { return colorWithWhite(0, 1); }
  static ColorRef whiteColor() { return colorWithWhite(1, 1); }

  const cg::Color& CGColor() const { return color_; }
  ColorRef colorWithAlphaComponent(double alpha) const;
  // {white, alpha} for grey colours; false for others.
  bool getWhite(double* white, double* alpha) const;
  // Components in RGB (grey colours answer their white three times).
  bool getRed(double* red, double* green, double* blue, double* alpha) const;

  std::string className() const override { return "UIColor"; }
  std::string description() const override;
  bool isEqual(const objc::Object& other) const override;

 private:
  cg::Color color_;
};

}  // namespace ui
