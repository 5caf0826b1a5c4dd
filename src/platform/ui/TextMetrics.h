// Text measurement and drawing with the pinned fonts: how wide a line is, where lines break
// (Unicode line-break rules, so Chinese breaks between characters and Latin between words), how
// tall a block of lines is, and drawing laid-out text into the current image context. Labels,
// buttons, text fields and the string-size helpers all measure through here, so every size a
// screen shows is the real one.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Font.h"

namespace ui {

enum class LineBreakMode { WordWrapping = 0, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };
enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

// String drawing options.
inline constexpr unsigned StringDrawingUsesLineFragmentOrigin = 1 << 0;
inline constexpr unsigned StringDrawingUsesFontLeading = 1 << 1;
inline constexpr unsigned StringDrawingUsesDeviceMetrics = 1 << 3;
inline constexpr unsigned StringDrawingTruncatesLastVisibleLine = 1 << 5;

// Text attribute keys.
inline constexpr const char* NSFontAttributeName = "NSFont";
inline constexpr const char* NSForegroundColorAttributeName = "NSColor";
inline constexpr const char* NSBackgroundColorAttributeName = "NSBackgroundColor";
inline constexpr const char* NSParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* NSKernAttributeName = "NSKern";
inline constexpr const char* NSUnderlineStyleAttributeName = "NSUnderline";

inline constexpr double kUnbounded = std::numeric_limits<double>::max();

struct TextLine {
  std::string text;        // what the line shows (an ellipsis included when truncated)
  double width = 0;        // advance width, trailing blanks excluded
  double ascent = 0;       // above the baseline
  double descent = 0;      // below the baseline (positive)
  double height = 0;       // line box height
  double top = 0;          // line box top from the block's top
};

struct TextLayout {
  std::vector<TextLine> lines;
  cg::Size size;           // widest line x total height
  bool truncated = false;  // text was cut or lines were dropped
};

// How many character advances this thread has looked up to measure or draw text: lets a caller
// see what a layout cost.
std::uint64_t glyphAdvanceLookups();

// Width of `text` set on one line in `font`.
double measureLineWidth(std::string_view text, const Font& font);

// Lays `text` out in lines no wider than `maxWidth` (kUnbounded: only hard line breaks), at most
// `maxLines` lines (0: no limit) and, when finite, no taller than `maxHeight` (at least one
// line). Text that does not fit is truncated on the last line as `mode` says. The work is linear
// in the text's length, and text past the lines the limits show is not measured.
TextLayout layoutText(std::string_view text, const FontRef& font, double maxWidth = kUnbounded, int maxLines = 0,
                      LineBreakMode mode = LineBreakMode::WordWrapping, double maxHeight = kUnbounded);

// The font of a text-attribute dictionary (NSFontAttributeName), or the default of attributed text.
FontRef fontFromAttributes(const ns::Dictionary& attributes);

// The platform's string measuring calls.
cg::Size sizeWithFont(std::string_view text, const FontRef& font);
cg::Size sizeWithAttributes(std::string_view text, const ns::Dictionary& attributes);
cg::Rect boundingRectWithSize(std::string_view text, cg::Size size, unsigned options, const ns::Dictionary& attributes);
cg::Size sizeWithFont(std::string_view text, const FontRef& font, cg::Size constrainedTo, LineBreakMode mode);

// Draws laid-out lines in `rect` of the current image context (top-left origin), each line
// aligned inside the rectangle's width, starting at its top.
void drawTextLayout(const TextLayout& layout, const FontRef& font, const cg::Rect& rect, const cg::Color& color,
                    TextAlignment alignment);

// Rounds a measured size up to whole points, as views report their fitting sizes.
inline double ceilToPoint(double v) { return v <= 0 ? 0 : std::ceil(v - 1e-9); }

}  // namespace ui
