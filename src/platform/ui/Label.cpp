/*
 * Label keeps a text plus font, colour, alignment and line settings, and each setter marks the
 * intrinsic size stale, the view for redraw, or both, depending on what the change can affect.
 * Measuring (sizeThatFits, intrinsicContentSize, textRectForBounds) and drawing all go through
 * layoutText with the current font and line-break mode. Drawing lays the text out in the current
 * bounds, may shrink the font for a single truncated line, centres the block vertically, then
 * paints an optional shadow and the text. The registration block exposes the properties to the
 * runtime as UILabel under UIView.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/RuntimeSupport.h"

namespace ui {

// Defaults are a 17-point system font in black; the label takes no touches, clips to its bounds
// and is not opaque.
Label::Label(const cg::Rect& frame) : View(frame) {
  font_ = Font::systemFontOfSize(17);
  textColor_ = Color::blackColor();
  setUserInteractionEnabled(false);
  setClipsToBounds(true);
  setOpaque(false);
}

void Label::setText(const std::string& text) {
  // Skips work only when the text is unchanged and no attributed text is set; otherwise it goes
  // on, so setting plain text always drops any attributed text.
  if (text_ == text && attributedText_.isNil()) return;
  text_ = text;
  attributedText_ = ns::Value();
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Label::setAttributedText(const ns::Value& attributed) {
  attributedText_ = attributed;
  // An attributed text object describes itself by its string.
  if (attributed.isString()) text_ = attributed.str();
  else if (!attributed.isNil()) text_ = attributed["string"].isString() ? attributed["string"].str() : attributed.description();
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Label::setFont(const FontRef& font) {
  // A null font falls back to the 17-point system font, so font_ is never null, which
  // layoutForDrawing relies on when it dereferences it.
  font_ = font ? font : Font::systemFontOfSize(17);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Label::setTextColor(const ColorRef& color) {
  textColor_ = color ? color : Color::blackColor();
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void Label::setNumberOfLines(long n) {
  numberOfLines_ = n;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
  lineBreakMode_ = m;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void Label::setPreferredMaxLayoutWidth(double w) {
  // Only the intrinsic size depends on this width; drawing uses the bounds, so no redraw is
  // requested.
  preferredMaxLayoutWidth_ = w;
  invalidateIntrinsicContentSize();
}

TextLayout Label::layoutFor(double width, long lines) const {
  // One line does not wrap; more lines wrap by words and cut the last one as the mode says.
  LineBreakMode mode = lineBreakMode_;
  if (lines == 1) return layoutText(text_, font_, width > 0 ? width : kUnbounded, 1, mode);
  // A width of 0 or less lays out unbounded, and a negative line count is passed as 0.
  return layoutText(text_, font_, width > 0 ? width : kUnbounded, static_cast<int>(std::max(0L, lines)), mode);
}

cg::Size Label::sizeThatFits(cg::Size size) const {
  // Empty text measures 0 by 0 without any layout.
  if (text_.empty()) return {0, 0};
  TextLayout l = numberOfLines_ == 1 ? layoutText(text_, font_, kUnbounded, 1, lineBreakMode_)
                                     : layoutFor(size.width, numberOfLines_);
  return {ceilToPoint(l.size.width), ceilToPoint(l.size.height)};
}

cg::Size Label::intrinsicContentSize() const {
  if (text_.empty()) return {0, 0};
  // A single line ignores preferredMaxLayoutWidth; with several lines a width of 0 becomes
  // unbounded in layoutFor.
  double width = numberOfLines_ == 1 ? 0 : preferredMaxLayoutWidth_;
  TextLayout l = numberOfLines_ == 1 ? layoutText(text_, font_, kUnbounded, 1, lineBreakMode_)
                                     : layoutFor(width, numberOfLines_);
  return {ceilToPoint(l.size.width), ceilToPoint(l.size.height)};
}

cg::Rect Label::textRectForBounds(const cg::Rect& bounds, long lines) const {
  TextLayout l = layoutFor(bounds.size.width, lines);
  // The result is clamped to the bounds, e.g. bounds 100x20 and a 130x40 layout give a 100x20 rect
  // at the bounds' origin.
  return cg::Rect(bounds.origin.x, bounds.origin.y, std::min(bounds.size.width, ceilToPoint(l.size.width)),
                  std::min(bounds.size.height, ceilToPoint(l.size.height)));
}

TextLayout Label::currentLayout() const { return layoutForDrawing().first; }

std::pair<TextLayout, FontRef> Label::layoutForDrawing() const {
  cg::Rect b = bounds();
  FontRef font = font_;
  // Lines that do not fit the height are not laid out (the last shown one is cut), so a long
  // text costs only the lines the label shows.
  TextLayout l = b.size.height > 0 && numberOfLines_ != 1
                     ? layoutText(text_, font_, b.size.width > 0 ? b.size.width : kUnbounded,
                                  static_cast<int>(std::max(0L, numberOfLines_)), lineBreakMode_, b.size.height + 0.5)
                     : layoutFor(b.size.width, numberOfLines_);
  // Shrinking needs a single truncated line, a positive minimum scale and a positive width.
  // Example: natural width 200, bounds 150, 17 pt, minimum 0.8: scale = max(0.8, 0.75) = 0.8, so
  // 13.6 pt rounds down to the half point, 13.5.
  if (adjustsFontSize_ && numberOfLines_ == 1 && l.truncated && minimumScaleFactor_ > 0 && b.size.width > 0) {
    // Shrink the font, down to the minimum scale, until the line fits.
    double natural = measureLineWidth(text_, *font_);
    double scale = std::max(minimumScaleFactor_, std::min(1.0, b.size.width / natural));
    font = font_->fontWithSize(std::floor(font_->pointSize() * scale * 2) / 2);
    // Laid out again with the smaller font; the line can still be truncated when the minimum scale
    // stops the shrink.
    l = layoutText(text_, font, b.size.width, 1, lineBreakMode_);
  }
  return {l, font};
}

void Label::drawTextInRect(const cg::Rect& rect) {
  auto [l, font] = layoutForDrawing();
  if (l.lines.empty()) return;
  // The highlighted colour is used only when the label is highlighted and that colour is set.
  ColorRef color = highlighted_ && highlightedTextColor_ ? highlightedTextColor_ : textColor_;
  cg::Color c = color->CGColor();
  // A disabled label draws at half its colour's alpha.
  if (!enabled_) c = c.withAlpha(c.alpha * 0.5);
  // Text sits in the vertical middle of the label.
  double y = rect.origin.y + (rect.size.height - l.size.height) / 2;
  // Natural and Justified are both drawn as left-aligned.
  TextAlignment a = alignment_ == TextAlignment::Natural || alignment_ == TextAlignment::Justified ? TextAlignment::Left : alignment_;
  // The shadow goes first so the text paints over it.
  if (shadowColor_) {
    drawTextLayout(l, font, cg::Rect(rect.origin.x + shadowOffset_.width, y + shadowOffset_.height, rect.size.width, l.size.height),
                   shadowColor_->CGColor(), a);
  }
  drawTextLayout(l, font, cg::Rect(rect.origin.x, y, rect.size.width, l.size.height), c, a);
}

// The dirty rect is ignored; the whole bounds are redrawn.
void Label::drawRect(const cg::Rect&) { drawTextInRect(bounds()); }

OBJC_REGISTER_NAMED(Label, "UILabel", "UIView") {
  detail::accessor(cls, "text", &Label::text, &Label::setText);
  detail::accessor(cls, "font", &Label::font, &Label::setFont);
  detail::accessor(cls, "textColor", &Label::textColor, &Label::setTextColor);
  detail::accessor(cls, "highlightedTextColor", &Label::highlightedTextColor, &Label::setHighlightedTextColor);
  detail::accessor(cls, "textAlignment", &Label::textAlignment, &Label::setTextAlignment);
  detail::accessor(cls, "numberOfLines", &Label::numberOfLines, &Label::setNumberOfLines);
  detail::accessor(cls, "lineBreakMode", &Label::lineBreakMode, &Label::setLineBreakMode);
  detail::accessor(cls, "adjustsFontSizeToFitWidth", &Label::adjustsFontSizeToFitWidth, &Label::setAdjustsFontSizeToFitWidth);
  detail::accessor(cls, "minimumScaleFactor", &Label::minimumScaleFactor, &Label::setMinimumScaleFactor);
  detail::accessor(cls, "highlighted", &Label::isHighlighted, &Label::setHighlighted);
  detail::accessor(cls, "enabled", &Label::isEnabled, &Label::setEnabled);
  detail::accessor(cls, "preferredMaxLayoutWidth", &Label::preferredMaxLayoutWidth, &Label::setPreferredMaxLayoutWidth);
  // Attributed text is held as a raw value, so it is registered by hand, and its setter never
  // reports a failure.
  cls.property("attributedText", "@\"NSAttributedString\"", [](const Label& l) { return l.attributedText(); },
               [](Label& l, const ns::Value& v) {
                 l.setAttributedText(v);
                 return objc::SetFailure::None;
               });
}

}  // namespace ui
