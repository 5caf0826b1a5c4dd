/*
 * Maps names, weights and text styles onto the pinned faces: the regular or bold DejaVu name, the
 * WenQuanYi name, or any name that begins with a known phone family. A Font stores only its name,
 * size and bold flag. Its metrics come from the shared Latin face of matching weight, scaled by
 * the point size, with fixed em fractions when that face could not be loaded. Text width is
 * delegated to the text-metrics code with this font.
 */
#include "platform/ui/Font.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "platform/core/Format.h"
#include "platform/ui/FontFace.h"
#include "platform/ui/TextMetrics.h"

namespace ui {

namespace {

constexpr const char* kRegularName = "DejaVuSans";
constexpr const char* kBoldName = "DejaVuSans-Bold";

std::string lowerName(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool contains(const std::string& haystack, const char* needle) { return haystack.find(needle) != std::string::npos; }

detail::FontFace* latinFace(bool bold) {
  return detail::FontFace::get(bold ? detail::FaceKind::LatinBold : detail::FaceKind::Latin);
}

}  // namespace

Font::Font(std::string name, double size, bool bold) : name_(std::move(name)), size_(size), bold_(bold) {}

FontRef Font::systemFontOfSize(double size) { return std::make_shared<Font>(kRegularName, size, false); }

FontRef Font::boldSystemFontOfSize(double size) { return std::make_shared<Font>(kBoldName, size, true); }

FontRef Font::systemFontOfSize(double size, double weight) {
  // Any weight from medium (0.23) up picks the bold face, so semibold 0.3 is bold and regular 0 is
  // not.
  return weight >= FontWeightMedium ? boldSystemFontOfSize(size) : systemFontOfSize(size);
}

FontRef Font::fontWithName(const std::string& name, double size) {
  if (name.empty()) return nullptr;
  if (name == kRegularName) return systemFontOfSize(size);
  if (name == kBoldName) return boldSystemFontOfSize(size);
  // The CJK face name is accepted as is, with a regular flag.
  if (name == "WenQuanYiMicroHei") return std::make_shared<Font>(name, size, false);
  // The phone's families stand in for the pinned faces; their heavy members take the bold one.
  static const char* const kFamilies[] = {"helvetica", "arial", ".sfui", "sfui", ".applesystemui", "pingfang",
                                          "heiti", "stheiti", "hiragino", "avenir", "gillsans", "verdana",
                                          "trebuchet", "georgia", "timesnewroman", "courier", "menlo", "dejavu"};
  std::string l = lowerName(name);
  bool known = std::any_of(std::begin(kFamilies), std::end(kFamilies),
                           [&](const char* f) { return l.rfind(f, 0) == 0; });
  if (!known) return nullptr;
  // Weight words anywhere in the name choose the bold face: "PingFangSC-Semibold" is bold,
  // "PingFangSC-Regular" is not.
  bool bold = contains(l, "bold") || contains(l, "medium") || contains(l, "semibold") || contains(l, "heavy") ||
              contains(l, "black");
  return std::make_shared<Font>(name, size, bold);
}

FontRef Font::preferredFontForTextStyle(const std::string& style) {
  // Built once on the heap and never freed; each entry gives a style's point size and whether it
  // uses the bold face.
  static const std::map<std::string, std::pair<double, bool>>& kStyles =
      *new std::map<std::string, std::pair<double, bool>>{
      {FontTextStyleTitle1, {28, false}},      {FontTextStyleTitle2, {22, false}},
      {FontTextStyleTitle3, {20, false}},      {FontTextStyleHeadline, {17, true}},
      {FontTextStyleSubheadline, {15, false}}, {FontTextStyleBody, {17, false}},
      {FontTextStyleCallout, {16, false}},     {FontTextStyleFootnote, {13, false}},
      {FontTextStyleCaption1, {12, false}},    {FontTextStyleCaption2, {11, false}},
  };
  auto it = kStyles.find(style);
  // An unknown style gets the body size, 17 points, regular.
  if (it == kStyles.end()) return systemFontOfSize(17);
  return it->second.second ? boldSystemFontOfSize(it->second.first) : systemFontOfSize(it->second.first);
}

std::vector<std::string> Font::familyNames() { return {"DejaVu Sans", "WenQuanYi Micro Hei"}; }

// Keeps name and weight, so a bold font stays bold at the new size.
FontRef Font::fontWithSize(double size) const { return std::make_shared<Font>(name_, size, bold_); }

std::string Font::familyName() const {
  if (name_ == "WenQuanYiMicroHei") return "WenQuanYi Micro Hei";
  auto* f = latinFace(bold_);
  return f ? f->familyName() : "DejaVu Sans";
}

double Font::ascender() const {
  auto* f = latinFace(bold_);
  // Face metrics are fractions of an em, so a 0.9 em ascender at 20 points gives 18 points.
  return f ? f->ascender() * size_ : size_ * 0.928;
}

double Font::descender() const {
  auto* f = latinFace(bold_);
  return f ? f->descender() * size_ : -size_ * 0.236;
}

double Font::leading() const {
  auto* f = latinFace(bold_);
  return f ? f->lineGap() * size_ : 0;
}

// The descender is negative, so subtracting it adds the depth below the baseline: ascender 18,
// descender -5 and leading 0 make a 23-point line.
double Font::lineHeight() const { return ascender() - descender() + leading(); }

double Font::capHeight() const {
  auto* f = latinFace(bold_);
  return f ? f->capHeight() * size_ : size_ * 0.729;
}

double Font::xHeight() const {
  auto* f = latinFace(bold_);
  return f ? f->xHeight() * size_ : size_ * 0.547;
}

double Font::widthOfText(std::string_view utf8) const { return measureLineWidth(utf8, *this); }

std::string Font::description() const {
  return ns::format("<UIFont: %p> font-family: \"%@\"; font-weight: %@; font-style: normal; font-size: %.2fpt",
                    static_cast<const void*>(this), familyName(), std::string(bold_ ? "bold" : "normal"), size_);
}

bool Font::isEqual(const objc::Object& other) const {
  auto* o = dynamic_cast<const Font*>(&other);
  // Equality needs the same name, size and bold flag; a Font never equals an object of another
  // class.
  return o && o->name_ == name_ && o->size_ == size_ && o->bold_ == bold_;
}

// Fonts that isEqual matches share name and size, so they hash alike.
std::size_t Font::hash() const { return std::hash<std::string>()(name_) ^ std::hash<double>()(size_); }

}  // namespace ui
