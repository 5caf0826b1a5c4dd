// ui::Font is a typeface at a point size with the face's real metrics. Fonts are pinned so that
// text sizes come out the same on every machine: the system font is DejaVu Sans (DejaVu Sans Bold
// for bold weights), and characters the Latin face lacks (Chinese, for one) fall back to
// WenQuanYi Micro Hei, emboldened for bold text. Both come from Debian font packages.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"

namespace ui {

class Font;
using FontRef = std::shared_ptr<const Font>;

// Weights as the platform numbers them (-1 ... 1); medium and heavier use the bold face.
inline constexpr double FontWeightUltraLight = -0.8;
inline constexpr double FontWeightThin = -0.6;
inline constexpr double FontWeightLight = -0.4;
inline constexpr double FontWeightRegular = 0;
inline constexpr double FontWeightMedium = 0.23;
inline constexpr double FontWeightSemibold = 0.3;
inline constexpr double FontWeightBold = 0.4;
inline constexpr double FontWeightHeavy = 0.56;
inline constexpr double FontWeightBlack = 0.62;

// Text styles for preferredFontForTextStyle, with the sizes of the default content size.
inline constexpr const char* FontTextStyleTitle1 = "UICTFontTextStyleTitle1";
inline constexpr const char* FontTextStyleTitle2 = "UICTFontTextStyleTitle2";
inline constexpr const char* FontTextStyleTitle3 = "UICTFontTextStyleTitle3";
inline constexpr const char* FontTextStyleHeadline = "UICTFontTextStyleHeadline";
inline constexpr const char* FontTextStyleSubheadline = "UICTFontTextStyleSubhead";
inline constexpr const char* FontTextStyleBody = "UICTFontTextStyleBody";
inline constexpr const char* FontTextStyleCallout = "UICTFontTextStyleCallout";
inline constexpr const char* FontTextStyleFootnote = "UICTFontTextStyleFootnote";
inline constexpr const char* FontTextStyleCaption1 = "UICTFontTextStyleCaption1";
inline constexpr const char* FontTextStyleCaption2 = "UICTFontTextStyleCaption2";

namespace detail {
class FontFace;
}

class Font : public objc::Object {
 public:
  static FontRef systemFontOfSize(double size);
  static FontRef boldSystemFontOfSize(double size);
  static FontRef systemFontOfSize(double size, double weight);
  // The font for a known name ("DejaVuSans", "DejaVuSans-Bold", "WenQuanYiMicroHei", and the
  // phone's own family names "Helvetica", "HelveticaNeue", "PingFangSC-*", ".SFUIText", "Arial",
  // ..., whose bold or medium names take the bold face); nullptr for a name it does not know.
  static FontRef fontWithName(const std::string& name, double size);
  static FontRef preferredFontForTextStyle(const std::string& style);
  static double systemFontSize() { return 14; }
  static double labelFontSize() { return 17; }
  static double buttonFontSize() { return 18; }
  static std::vector<std::string> familyNames();

  FontRef fontWithSize(double size) const;

  const std::string& fontName() const { return name_; }
  std::string familyName() const;
  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  // Vertical metrics in points (descender is negative), from the Latin face.
  double ascender() const;
  double descender() const;
  double leading() const;
  double lineHeight() const;
  double capHeight() const;
  double xHeight() const;

  // The advance width in points of one line of text, with fallback for missing characters.
  double widthOfText(std::string_view utf8) const;

  std::string className() const override { return "UIFont"; }
  std::string description() const override;
  bool isEqual(const objc::Object& other) const override;
  std::size_t hash() const override;

  Font(std::string name, double size, bool bold);

 private:
  std::string name_;
  double size_;
  bool bold_;
};

}  // namespace ui
