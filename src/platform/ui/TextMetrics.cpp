#include "platform/ui/TextMetrics.h"

#include <unicode/ubrk.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Utf16.h"
#include "platform/core/Utf8.h"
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

// Decodes UTF-8 leniently: a byte that is not part of a character reads as U+FFFD so bad input
// never stops layout.
std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    ns::utf8::Step step = ns::utf8::decodeAt(s, i);
    out.push_back({step.valid ? step.codePoint : char32_t(0xFFFD), i, i + step.length});
    i += step.length;
  }
  return out;
}

bool isBlank(char32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000 || cp == 0xA0; }
bool isHardBreak(char32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029; }

thread_local std::uint64_t advanceLookups = 0;

struct Measurer {
  const Font& font;
  bool bold;
  double size;
  explicit Measurer(const Font& f) : font(f), bold(f.isBold()), size(f.pointSize()) {}

  double advance(char32_t cp) const {
    ++advanceLookups;
    if (cp == '\t') cp = ' ';
    if (isHardBreak(cp)) return 0;
    detail::FontFace* face = detail::FontFace::forCharacter(cp, bold);
    if (!face) return size * 0.5;
    bool synthetic = bold && face->kind() == detail::FaceKind::CJK;
    return face->advance(cp, synthetic) * size;
  }
};

bool trailsOff(char32_t cp) { return isBlank(cp) || isHardBreak(cp); }

// The advance of each character of one text, looked up the first time it is needed, so a layout
// reads a character's width at most once and never reads the text it does not show.
class Advances {
 public:
  Advances(const std::vector<Char>& cs, const Measurer& m)
      : cs_(cs), m_(m), known_(cs.size(), false), value_(cs.size(), 0) {}
  double operator()(std::size_t i) {
    if (!known_[i]) {
      value_[i] = m_.advance(cs_[i].cp);
      known_[i] = true;
    }
    return value_[i];
  }

 private:
  const std::vector<Char>& cs_;
  const Measurer& m_;
  std::vector<bool> known_;
  std::vector<double> value_;
};

// A line's width as it grows one character at a time, summed from its first character so it
// equals measuring the line afresh; trailing blanks do not count.
struct RunningWidth {
  double total = 0;  // every character so far
  double width = 0;  // up to the last character that is not a blank
  void add(double advance, char32_t cp) {
    total += advance;
    if (!trailsOff(cp)) width = total;
  }
};

// Width of chars [a, b), trailing blanks left out.
double widthOf(const std::vector<Char>& cs, Advances& adv, std::size_t a, std::size_t b) {
  RunningWidth run;
  for (std::size_t i = a; i < b; ++i) run.add(adv(i), cs[i].cp);
  return run.width;
}

// Line-break opportunities (char indices, ascending, the last = cs.size()) by Unicode rules,
// found only as far as the lines being laid out reach.
class Opportunities {
 public:
  Opportunities(std::string_view text, const std::vector<Char>& cs) : count_(cs.size()) {
    u16_ = ns::toUTF16(text);
    // UTF-16 offset of each char start.
    u16Start_.resize(cs.size() + 1);
    std::size_t u = 0;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      u16Start_[i] = u;
      u += cs[i].cp >= 0x10000 ? 2 : 1;
    }
    u16Start_[cs.size()] = u;
    UErrorCode status = U_ZERO_ERROR;
    it_ = ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(u16_.data()), static_cast<int32_t>(u16_.size()),
                    &status);
    if (U_FAILURE(status) || !it_ || u16_.size() != u) {
      if (it_) ubrk_close(it_);
      it_ = nullptr;  // every character boundary is an opportunity
    }
  }
  ~Opportunities() {
    if (it_) ubrk_close(it_);
  }
  Opportunities(const Opportunities&) = delete;
  Opportunities& operator=(const Opportunities&) = delete;

  // The last opportunity in (after, upTo], or 0 when there is none.
  std::size_t lastIn(std::size_t after, std::size_t upTo) {
    if (!it_) return upTo > after ? upTo : 0;
    while (!done_ && (found_.empty() || found_.back() <= upTo)) findNext();
    auto pos = std::upper_bound(found_.begin(), found_.end(), upTo);
    if (pos == found_.begin()) return 0;
    std::size_t last = *(pos - 1);
    return last > after ? last : 0;
  }

 private:
  void findNext() {
    int32_t b = ubrk_next(it_);
    if (b == UBRK_DONE) {
      done_ = true;
      if (found_.empty() || found_.back() != count_) found_.push_back(count_);
      return;
    }
    while (ci_ < count_ && u16Start_[ci_] < static_cast<std::size_t>(b)) ++ci_;
    if (ci_ > 0 && (found_.empty() || found_.back() != ci_)) found_.push_back(ci_);
  }

  std::size_t count_;
  std::u16string u16_;
  std::vector<std::size_t> u16Start_;
  UBreakIterator* it_ = nullptr;
  std::vector<std::size_t> found_;
  std::size_t ci_ = 0;
  bool done_ = false;
};

struct Span {
  std::size_t a, b;
};

// Cuts a text into lines one at a time: paragraphs at hard breaks (the break char attached to the
// paragraph's last line), then lines of at most maxWidth at the last opportunity that fits, or
// inside a word when none does. Each line is measured once from its start.
class LineBreaker {
 public:
  LineBreaker(const std::vector<Char>& cs, Advances& adv, Opportunities& opportunities, double maxWidth,
              bool charWrap)
      : cs_(cs), adv_(adv), opportunities_(opportunities), maxWidth_(maxWidth), charWrap_(charWrap) {}

  bool next(Span& span) {
    if (start_ == paraEnd_) {
      if (lastParagraph_) return false;
      openParagraph();
      if (start_ == paraEnd_) {
        // Only the end of the text makes an empty paragraph: an empty last line.
        span = {start_, start_};
        return true;
      }
    }
    std::size_t end = breakLine(start_);
    span = {start_, end};
    start_ = end;
    return true;
  }

 private:
  void openParagraph() {
    std::size_t i = start_;
    while (i < cs_.size() && !isHardBreak(cs_[i].cp)) ++i;
    if (i == cs_.size()) {
      paraEnd_ = i;
      lastParagraph_ = true;
      return;
    }
    paraEnd_ = i + 1;
    if (cs_[i].cp == '\r' && i + 1 < cs_.size() && cs_[i + 1].cp == '\n') ++paraEnd_;
  }

  std::size_t breakLine(std::size_t start) {
    // The longest prefix that fits (widths only grow as characters are added).
    RunningWidth run;
    std::size_t fit = start;
    for (std::size_t e = start; e < paraEnd_; ++e) {
      run.add(adv_(e), cs_[e].cp);
      if (run.width > maxWidth_) break;
      fit = e + 1;
    }
    if (fit == paraEnd_) return paraEnd_;
    std::size_t best = charWrap_ ? 0 : opportunities_.lastIn(start, fit);
    if (best == 0) {
      // Break inside a word (or anywhere, for character wrapping); at least one character.
      std::size_t e = std::max(start + 1, fit);
      // Blanks after the cut hang on this line.
      while (e < paraEnd_ && isBlank(cs_[e].cp)) ++e;
      best = e;
    }
    return best;
  }

  const std::vector<Char>& cs_;
  Advances& adv_;
  Opportunities& opportunities_;
  double maxWidth_;
  bool charWrap_;
  std::size_t start_ = 0, paraEnd_ = 0;
  bool lastParagraph_ = false;
};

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

// Cuts chars [a, b) to fit maxWidth with an ellipsis placed as mode says. Only the characters
// that stay (and the one that does not fit next to them) are measured.
std::string truncate(std::string_view text, const std::vector<Char>& cs, std::size_t a, std::size_t b,
                     const Measurer& m, Advances& adv, double maxWidth, LineBreakMode mode, double* width) {
  while (b > a && isHardBreak(cs[b - 1].cp)) --b;
  double ell = m.advance(kEllipsis);
  std::string e = ellipsisText();
  if (mode == LineBreakMode::TruncatingHead) {
    // The first start whose rest fits: found from the end, then settled on the widths summed
    // from the start as every other width is.
    std::size_t shown = b;
    while (shown > a && trailsOff(cs[shown - 1].cp)) --shown;
    std::size_t start = b;
    if (ell <= maxWidth) {
      start = shown;
      double rest = 0;
      while (start > a && adv(start - 1) + rest + ell <= maxWidth) rest += adv(--start);
      while (start > a && widthOf(cs, adv, start - 1, b) + ell <= maxWidth) --start;
      while (start < b && widthOf(cs, adv, start, b) + ell > maxWidth) ++start;
    }
    *width = widthOf(cs, adv, start, b) + ell;
    return e + bytes(text, cs, start, b);
  }
  if (mode == LineBreakMode::TruncatingMiddle) {
    std::size_t shown = b;
    while (shown > a && trailsOff(cs[shown - 1].cp)) --shown;
    std::size_t left = a, right = b;  // keep [a, left) and [right, b)
    RunningWidth leftWidth;
    double rightWidth = 0;
    // Grow both halves alternately while they fit.
    bool grew = true;
    while (grew) {
      grew = false;
      for (int pass = 0; pass < 2; ++pass) {
        if (left >= right) break;
        bool takeLeft = pass == 0;
        RunningWidth nl = leftWidth;
        double nr = rightWidth;
        if (takeLeft) nl.add(adv(left), cs[left].cp);
        else if (right - 1 < shown) nr = adv(right - 1) + rightWidth;
        if (nl.width + ell + nr <= maxWidth) {
          if (takeLeft) ++left;
          else --right;
          leftWidth = nl;
          rightWidth = nr;
          grew = true;
        }
      }
    }
    *width = leftWidth.width + ell + widthOf(cs, adv, right, b);
    return bytes(text, cs, a, left) + e + bytes(text, cs, right, b);
  }
  // The longest start that fits next to the ellipsis.
  RunningWidth run;
  std::size_t end = a;
  for (std::size_t i = a; i < b; ++i) {
    run.add(adv(i), cs[i].cp);
    if (run.width + ell > maxWidth) break;
    end = i + 1;
  }
  // An ellipsis does not follow blanks.
  while (end > a && isBlank(cs[end - 1].cp)) --end;
  *width = widthOf(cs, adv, a, end) + ell;
  return bytes(text, cs, a, end) + e;
}

}  // namespace

std::uint64_t glyphAdvanceLookups() { return advanceLookups; }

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
  Advances adv(cs, m);
  Opportunities opportunities(text, cs);
  LineBreaker breaker(cs, adv, opportunities, maxWidth, mode == LineBreakMode::CharWrapping);

  // Lines are cut only as far as the limits can show, and one more to know whether text is left.
  std::size_t lineLimit = maxLines > 0 ? static_cast<std::size_t>(maxLines) : std::numeric_limits<std::size_t>::max();
  std::vector<Span> spans;
  bool cut = false;
  double shownHeight = 0;
  Span span{0, 0};
  while (breaker.next(span)) {
    if (spans.size() == lineLimit) {
      cut = true;
      break;
    }
    if (maxHeight < kUnbounded) {
      TextLine probe;
      lineMetrics(*font, cs, span.a, span.b, probe);
      if (!spans.empty() && shownHeight + probe.height > maxHeight + 1e-9) {
        cut = true;
        break;
      }
      shownHeight += probe.height;
    }
    spans.push_back(span);
  }
  if (spans.empty()) spans.push_back({0, 0});
  std::size_t keep = spans.size();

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
      line.text = truncate(text, cs, a, restEnd, m, adv, maxWidth,
                           mode == LineBreakMode::TruncatingHead && restEnd < cs.size() ? LineBreakMode::TruncatingTail
                                                                                        : mode,
                           &line.width);
      layout.truncated = true;
    } else if (truncating && maxWidth < kUnbounded && widthOf(cs, adv, a, b) > maxWidth + 1e-9) {
      line.text = truncate(text, cs, a, b, m, adv, maxWidth, mode, &line.width);
      layout.truncated = true;
    } else {
      line.text = trimTrailing(bytes(text, cs, a, b));
      line.width = widthOf(cs, adv, a, b);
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
