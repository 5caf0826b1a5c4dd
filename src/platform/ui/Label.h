// ui::Label shows a text in a font and colour, on one line or wrapped over several, truncated as
// its line-break mode says, vertically centred in its bounds. Its fitting size is the real size
// of its text in the pinned fonts.
#pragma once

#include <string>
#include <utility>

#include "platform/ui/Font.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/View.h"

namespace ui {

class Label;
using LabelRef = std::shared_ptr<Label>;

enum class BaselineAdjustment { AlignBaselines = 0, AlignCenters = 1, None = 2 };

class Label : public View {
 public:
  OBJC_CLASS(Label)
  Label() : Label(cg::Rect()) {}
  explicit Label(const cg::Rect& frame);

  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  // Attributed text is kept as given; its string becomes the text.
  const ns::Value& attributedText() const { return attributedText_; }
  void setAttributedText(const ns::Value& attributed);
  FontRef font() const { return font_; }
  void setFont(const FontRef& font);
  ColorRef textColor() const { return textColor_; }
  void setTextColor(const ColorRef& color);
  ColorRef highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(const ColorRef& color) { highlightedTextColor_ = color; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  long numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(long n);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode m);
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjustsFontSize_ = a; setNeedsDisplay(); }
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double f) { minimumScaleFactor_ = f; }
  BaselineAdjustment baselineAdjustment() const { return baselineAdjustment_; }
  void setBaselineAdjustment(BaselineAdjustment b) { baselineAdjustment_ = b; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; setNeedsDisplay(); }
  ColorRef shadowColor() const { return shadowColor_; }
  void setShadowColor(const ColorRef& c) { shadowColor_ = c; }
  cg::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(cg::Size s) { shadowOffset_ = s; }
  double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(double w);

  // The rectangle the text takes inside `bounds` with at most `lines` lines (0: any).
  virtual cg::Rect textRectForBounds(const cg::Rect& bounds, long lines) const;
  virtual void drawTextInRect(const cg::Rect& rect);

  cg::Size sizeThatFits(cg::Size size) const override;
  cg::Size intrinsicContentSize() const override;
  void drawRect(const cg::Rect& rect) override;

  // The lines as drawn in the current bounds (for tests and snapshots).
  TextLayout currentLayout() const;

 private:
  TextLayout layoutFor(double width, long lines) const;
  std::pair<TextLayout, FontRef> layoutForDrawing() const;
  std::string text_;
  ns::Value attributedText_;
  FontRef font_;
  ColorRef textColor_;
  ColorRef highlightedTextColor_;
  ColorRef shadowColor_;
  cg::Size shadowOffset_{0, -1};
  TextAlignment alignment_ = TextAlignment::Natural;
  long numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncatingTail;
  bool adjustsFontSize_ = false;
  double minimumScaleFactor_ = 0;
  BaselineAdjustment baselineAdjustment_ = BaselineAdjustment::AlignBaselines;
  bool highlighted_ = false;
  bool enabled_ = true;
  double preferredMaxLayoutWidth_ = 0;
};

}  // namespace ui
