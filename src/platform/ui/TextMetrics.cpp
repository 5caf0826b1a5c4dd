#include "platform/ui/TextMetrics.h"

#include <unicode/ubrk.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Utf16.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/FontFace.h"

namespace ui {

namespace {

constexpr char32_t kEllipsis = 0x2026;

struct Char {
  char32_t cp;
  std::size_t begin, end;  // byte offsets
};

// Decodes UTF-8 leniently: a malformed byte reads as U+FFFD so bad input never stops layout.
std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && cont(1)) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    }
    out.push_back({cp, i, i + len});
    i += len;
  }
  return out;
}

bool isBlank(char32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000 || cp == 0xA0; }
bool isHardBreak(char32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029; }

struct Measurer {
  const Font& font;
  bool bold;
  double size;
  explicit Measurer(const Font& f) : font(f), bold(f.isBold()), size(f.pointSize()) {}

  double advance(char32_t cp) const {
    if (cp == '\t') cp = ' ';
    if (isHardBreak(cp)) return 0;
    detail::FontFace* face = detail::FontFace::forCharacter(cp, bold);
    if (!face) return size * 0.5;
    bool synthetic = bold && face->kind() == detail::FaceKind::CJK;
    return face->advance(cp, synthetic) * size;
  }
  // Width of chars [a, b), trailing blanks left out.
  double width(const std::vector<Char>& cs, std::size_t a, std::size_t b) const {
    while (b > a && (isBlank(cs[b - 1].cp) || isHardBreak(cs[b - 1].cp))) --b;
    double w = 0;
    for (std::size_t i = a; i < b; ++i) w += advance(cs[i].cp);
    return w;
  }
};

// Line-break opportunities (char indices, ascending, the last = cs.size()) by Unicode rules.
std::vector<std::size_t> breakOpportunities(std::string_view text, const std::vector<Char>& cs) {
  std::vector<std::size_t> out;
  std::u16string u16 = ns::toUTF16(text);
  // UTF-16 offset of each char start.
  std::vector<std::size_t> u16Start(cs.size() + 1);
  std::size_t u = 0;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    u16Start[i] = u;
    u += cs[i].cp >= 0x10000 ? 2 : 1;
  }
  u16Start[cs.size()] = u;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(u16.data()),
                                 static_cast<int32_t>(u16.size()), &status);
  if (U_FAILURE(status) || !it || u16.size() != u) {
    if (it) ubrk_close(it);
    for (std::size_t i = 1; i <= cs.size(); ++i) out.push_back(i);
    return out;
  }
  std::size_t ci = 0;
  for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
    while (ci < cs.size() && u16Start[ci] < static_cast<std::size_t>(b)) ++ci;
    if (ci > 0 && (out.empty() || out.back() != ci)) out.push_back(ci);
  }
  ubrk_close(it);
  if (out.empty() || out.back() != cs.size()) out.push_back(cs.size());
  return out;
}

void lineMetrics(const Font& font, const std::vector<Char>& cs, std::size_t a, std::size_t b, TextLine& line) {
  double size = font.pointSize();
  double ascent = font.ascender();
  double descent = -font.descender();
  for (std::size_t i = a; i < b; ++i) {
    if (cs[i].cp < 0x80) continue;
    detail::FontFace* face = detail::FontFace::forCharacter(cs[i].cp, font.isBold());
    if (face && face->kind() == detail::FaceKind::CJK) {
      ascent = std::max(ascent, face->ascender() * size);
      descent = std::max(descent, -face->descender() * size);
    }
  }
  line.ascent = ascent;
  line.descent = descent;
  line.height = ascent + descent + font.leading();
}

std::string bytes(std::string_view text, const std::vector<Char>& cs, std::size_t a, std::size_t b) {
  if (a >= b) return std::string();
  return std::string(text.substr(cs[a].begin, cs[b - 1].end - cs[a].begin));
}

std::string trimTrailing(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string ellipsisText() {
  std::string e;
  ns::appendUTF8(e, kEllipsis);
  return e;
}

// Cuts chars [a, b) to fit maxWidth with an ellipsis placed as mode says.
std::string truncate(std::string_view text, const std::vector<Char>& cs, std::size_t a, std::size_t b,
                     const Measurer& m, double maxWidth, LineBreakMode mode, double* width) {
  while (b > a && isHardBreak(cs[b - 1].cp)) --b;
  double ell = m.advance(kEllipsis);
  std::string e = ellipsisText();
  if (mode == LineBreakMode::TruncatingHead) {
    std::size_t start = a;
    while (start < b && m.width(cs, start, b) + ell > maxWidth) ++start;
    *width = m.width(cs, start, b) + ell;
    return e + bytes(text, cs, start, b);
  }
  if (mode == LineBreakMode::TruncatingMiddle) {
    std::size_t left = a, right = b;  // keep [a, left) and [right, b)
    // Grow both halves alternately while they fit.
    bool grew = true;
    bool takeLeft = true;
    while (grew) {
      grew = false;
      for (int pass = 0; pass < 2; ++pass, takeLeft = !takeLeft) {
        if (left >= right) break;
        std::size_t nl = takeLeft ? left + 1 : left;
        std::size_t nr = takeLeft ? right : right - 1;
        if (m.width(cs, a, nl) + ell + m.width(cs, nr, b) <= maxWidth) {
          left = nl;
          right = nr;
          grew = true;
        }
      }
    }
    *width = m.width(cs, a, left) + ell + m.width(cs, right, b);
    return bytes(text, cs, a, left) + e + bytes(text, cs, right, b);
  }
  std::size_t end = b;
  while (end > a && m.width(cs, a, end) + ell > maxWidth) --end;
  // An ellipsis does not follow blanks.
  while (end > a && isBlank(cs[end - 1].cp)) --end;
  *width = m.width(cs, a, end) + ell;
  return bytes(text, cs, a, end) + e;
}

}  // namespace

double measureLineWidth(std::string_view text, const Font& font) {
  std::vector<Char> cs = decode(text);
  Measurer m(font);
  double w = 0;
  for (auto& c : cs) w += m.advance(c.cp);
  return w;
}

TextLayout layoutText(std::string_view text, const FontRef& fontRef, double maxWidth, int maxLines, LineBreakMode mode,
                      double maxHeight) {
  TextLayout layout;
  FontRef font = fontRef ? fontRef : Font::systemFontOfSize(17);
  if (!(maxWidth > 0)) maxWidth = kUnbounded;
  std::vector<Char> cs = decode(text);
  Measurer m(*font);
  auto opportunities = breakOpportunities(text, cs);

  struct Span {
    std::size_t a, b;
  };
  std::vector<Span> spans;
  std::size_t paraStart = 0;
  std::size_t oi = 0;
  bool charWrap = mode == LineBreakMode::CharWrapping;
  for (std::size_t i = 0; i <= cs.size(); ++i) {
    bool atEnd = i == cs.size();
    if (!atEnd && !isHardBreak(cs[i].cp)) continue;
    // A paragraph [paraStart, i), its break char (if any) attached to its last line.
    std::size_t paraEnd = atEnd ? i : i + 1;
    if (!atEnd && cs[i].cp == '\r' && i + 1 < cs.size() && cs[i + 1].cp == '\n') {
      ++paraEnd;
      ++i;
    }
    std::size_t start = paraStart;
    if (start == paraEnd) spans.push_back({start, paraEnd});
    while (start < paraEnd) {
      std::size_t best = 0;
      if (m.width(cs, start, paraEnd) <= maxWidth) {
        best = paraEnd;
      } else if (!charWrap) {
        while (oi < opportunities.size() && opportunities[oi] <= start) ++oi;
        for (std::size_t k = oi; k < opportunities.size() && opportunities[k] <= paraEnd; ++k) {
          if (m.width(cs, start, opportunities[k]) <= maxWidth) best = opportunities[k];
          else break;
        }
      }
      if (best == 0) {
        // Break inside a word (or anywhere, for character wrapping); at least one character.
        std::size_t e = start + 1;
        while (e < paraEnd && m.width(cs, start, e + 1) <= maxWidth) ++e;
        // Blanks after the cut hang on this line.
        while (e < paraEnd && isBlank(cs[e].cp)) ++e;
        best = e;
      }
      spans.push_back({start, best});
      start = best;
    }
    paraStart = paraEnd;
    if (atEnd) break;
  }
  if (spans.empty()) spans.push_back({0, 0});
  // A text ending in a hard break has no empty line after it in a label.

  std::size_t keep = spans.size();
  if (maxLines > 0 && keep > static_cast<std::size_t>(maxLines)) keep = static_cast<std::size_t>(maxLines);
  if (maxHeight < kUnbounded) {
    double h = 0;
    std::size_t fit = 0;
    for (std::size_t i = 0; i < keep; ++i) {
      TextLine probe;
      lineMetrics(*font, cs, spans[i].a, spans[i].b, probe);
      if (fit > 0 && h + probe.height > maxHeight + 1e-9) break;
      h += probe.height;
      ++fit;
    }
    keep = std::max<std::size_t>(1, fit);
  }
  bool cut = keep < spans.size();

  double top = 0;
  for (std::size_t i = 0; i < keep; ++i) {
    TextLine line;
    std::size_t a = spans[i].a, b = spans[i].b;
    lineMetrics(*font, cs, a, b, line);
    bool last = i + 1 == keep;
    bool truncating = mode == LineBreakMode::TruncatingTail || mode == LineBreakMode::TruncatingHead ||
                      mode == LineBreakMode::TruncatingMiddle;
    if (last && cut && truncating) {
      // The last visible line shows the rest of its paragraph, cut with an ellipsis.
      std::size_t restEnd = b;
      if (!(b > a && isHardBreak(cs[b - 1].cp)))
        while (restEnd < cs.size() && !isHardBreak(cs[restEnd].cp)) ++restEnd;
      line.text = truncate(text, cs, a, restEnd, m, maxWidth, mode == LineBreakMode::TruncatingHead && restEnd < cs.size()
                                                                     ? LineBreakMode::TruncatingTail
                                                                     : mode,
                           &line.width);
      layout.truncated = true;
    } else if (truncating && maxWidth < kUnbounded && m.width(cs, a, b) > maxWidth + 1e-9) {
      line.text = truncate(text, cs, a, b, m, maxWidth, mode, &line.width);
      layout.truncated = true;
    } else {
      line.text = trimTrailing(bytes(text, cs, a, b));
      line.width = m.width(cs, a, b);
      if (last && cut) layout.truncated = true;
    }
    line.top = top;
    top += line.height;
    layout.size.width = std::max(layout.size.width, line.width);
    layout.lines.push_back(std::move(line));
  }
  layout.size.height = top;
  return layout;
}

FontRef fontFromAttributes(const ns::Dictionary& attributes) {
  if (auto f = std::dynamic_pointer_cast<const Font>(attributes.objectForKey(NSFontAttributeName).object())) return f;
  return Font::fontWithName("Helvetica", 12);
}

cg::Size sizeWithFont(std::string_view text, const FontRef& font) {
  TextLayout l = layoutText(text, font);
  return l.size;
}

cg::Size sizeWithAttributes(std::string_view text, const ns::Dictionary& attributes) {
  return sizeWithFont(text, fontFromAttributes(attributes));
}

cg::Rect boundingRectWithSize(std::string_view text, cg::Size size, unsigned options, const ns::Dictionary& attributes) {
  FontRef font = fontFromAttributes(attributes);
  if (!(options & StringDrawingUsesLineFragmentOrigin)) {
    // One line measured from its baseline: the rectangle starts at the ascender above it.
    TextLayout l = layoutText(text, font, kUnbounded, 1, LineBreakMode::Clipping);
    double w = l.lines.empty() ? 0 : l.lines[0].width;
    return cg::Rect(0, -font->ascender(), w, font->lineHeight());
  }
  double maxHeight = (options & StringDrawingTruncatesLastVisibleLine) && size.height > 0 ? size.height : kUnbounded;
  TextLayout l = layoutText(text, font, size.width > 0 ? size.width : kUnbounded, 0,
                            (options & StringDrawingTruncatesLastVisibleLine) ? LineBreakMode::TruncatingTail
                                                                              : LineBreakMode::WordWrapping,
                            maxHeight);
  return cg::Rect(0, 0, l.size.width, l.size.height);
}

cg::Size sizeWithFont(std::string_view text, const FontRef& font, cg::Size constrainedTo, LineBreakMode mode) {
  double maxHeight = constrainedTo.height > 0 ? constrainedTo.height : kUnbounded;
  TextLayout l = layoutText(text, font, constrainedTo.width > 0 ? constrainedTo.width : kUnbounded, 0, mode, maxHeight);
  return {ceilToPoint(l.size.width), ceilToPoint(l.size.height)};
}

void drawTextLayout(const TextLayout& layout, const FontRef& fontRef, const cg::Rect& rect, const cg::Color& color,
                    TextAlignment alignment) {
  cg::ContextRef ctx = graphicsGetCurrentContext();
  if (!ctx || layout.lines.empty()) return;
  FontRef font = fontRef ? fontRef : Font::systemFontOfSize(17);
  cg::AffineTransform ctm = ctx->getCTM();
  double scale = std::sqrt(ctm.a * ctm.a + ctm.b * ctm.b);
  if (!(scale > 0)) scale = 1;
  Measurer m(*font);
  cg::Color rgb = color;
  double alpha = std::clamp(rgb.alpha, 0.0, 1.0);
  for (const TextLine& line : layout.lines) {
    if (line.text.empty()) continue;
    double x = rect.origin.x;
    if (alignment == TextAlignment::Center) x += (rect.size.width - line.width) / 2;
    else if (alignment == TextAlignment::Right) x += rect.size.width - line.width;
    double baseline = rect.origin.y + line.top + line.ascent;
    // Render the line into its own bitmap, one pixel of padding round the ink.
    int padTop = static_cast<int>(std::ceil(line.ascent * scale)) + 2;
    int pixelHeight = padTop + static_cast<int>(std::ceil(line.descent * scale)) + 2;
    int pixelWidth = static_cast<int>(std::ceil((line.width + font->pointSize()) * scale)) + 4;
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > 16384 || pixelHeight > 16384) continue;
    std::vector<std::uint16_t> coverage(static_cast<std::size_t>(pixelWidth) * pixelHeight, 0);
    double pen = 2;
    for (const Char& c : decode(line.text)) {
      if (isHardBreak(c.cp)) continue;
      char32_t cp = c.cp == '\t' ? U' ' : c.cp;
      detail::FontFace* face = detail::FontFace::forCharacter(cp, font->isBold());
      if (!face) continue;
      bool synthetic = font->isBold() && face->kind() == detail::FaceKind::CJK;
      detail::GlyphBitmap g = face->render(cp, font->pointSize() * scale, synthetic);
      int ox = static_cast<int>(std::lround(pen)) + g.left;
      int oy = padTop - g.top;
      for (int y = 0; y < g.height; ++y) {
        int py = oy + y;
        if (py < 0 || py >= pixelHeight) continue;
        for (int xx = 0; xx < g.width; ++xx) {
          int px = ox + xx;
          if (px < 0 || px >= pixelWidth) continue;
          std::uint16_t& dst = coverage[static_cast<std::size_t>(py) * pixelWidth + px];
          dst = static_cast<std::uint16_t>(std::min(255, dst + g.alpha[static_cast<std::size_t>(y) * g.width + xx]));
        }
      }
      pen += m.advance(cp) * scale;
    }
    ns::Bytes pixels(static_cast<std::size_t>(pixelWidth) * pixelHeight * 4);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      double a = coverage[i] / 255.0 * alpha;
      // B G R A, premultiplied (the host ARGB layout).
      pixels[i * 4 + 0] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb.blue, 0.0, 1.0) * a * 255));
      pixels[i * 4 + 1] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb.green, 0.0, 1.0) * a * 255));
      pixels[i * 4 + 2] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb.red, 0.0, 1.0) * a * 255));
      pixels[i * 4 + 3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
    cg::ImageRef bitmap = cg::makeImage(static_cast<std::size_t>(pixelWidth), static_cast<std::size_t>(pixelHeight),
                                        cg::kBitmapPremultipliedFirstHost, std::move(pixels));
    ImageRef image = Image::imageWithCGImage(bitmap, scale);
    if (!image) continue;
    image->drawInRect(cg::Rect(x - 2 / scale, baseline - padTop / scale, pixelWidth / scale, pixelHeight / scale));
  }
}

}  // namespace ui
