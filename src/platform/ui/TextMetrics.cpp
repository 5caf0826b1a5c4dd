#include "platform/ui/TextMetrics.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

#include "platform/core/Utf16.h"
#include "platform/core/Utf8.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/FontFace.h"

namespace ui {

namespace {

constexpr char32_t kEllipsis = 0x2026;

// The text being laid out, read in place: a position is a byte offset at a character's start,
// and a byte that is not part of a character reads as one U+FFFD, so bad input never stops
// layout. Nothing is decoded ahead of where the layout reads.
class Text {
 public:
  explicit Text(std::string_view bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  char32_t at(std::size_t pos) const {
    ns::utf8::Step step = ns::utf8::decodeAt(bytes_, pos);
    return step.valid ? step.codePoint : char32_t(0xFFFD);
  }
  std::size_t next(std::size_t pos) const { return pos + ns::utf8::decodeAt(bytes_, pos).length; }
  std::size_t previous(std::size_t pos) const { return ns::utf8::startBefore(bytes_, pos); }
  std::string bytes(std::size_t a, std::size_t b) const {
    return a >= b ? std::string() : std::string(bytes_.substr(a, b - a));
  }
  std::string_view view() const { return bytes_; }

 private:
  std::string_view bytes_;
};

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

// The advance of each character a layout reads, looked up the first time it is needed, so a
// layout reads a character's width at most once and never reads the text it does not show.
// Only the stretch still to be read again is kept: the line being cut and the one before it
// (which truncation may read again), at most kKept characters; past that (a line wider than any
// screen) a character is measured again rather than kept.
class Advances {
 public:
  Advances(const Text& text, const Measurer& m) : text_(text), m_(m) {}
  double operator()(std::size_t pos) {
    auto it = known_.lower_bound(pos);
    if (it != known_.end() && it->first == pos) return it->second;
    double value = m_.advance(text_.at(pos));
    if (known_.size() < kKept) known_.emplace_hint(it, pos, value);
    return value;
  }
  void forgetBefore(std::size_t pos) { known_.erase(known_.begin(), known_.lower_bound(pos)); }

 private:
  static constexpr std::size_t kKept = 8192;
  const Text& text_;
  const Measurer& m_;
  std::map<std::size_t, double> known_;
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

// Width of the characters in [a, b), trailing blanks left out.
double widthOf(const Text& text, Advances& adv, std::size_t a, std::size_t b) {
  RunningWidth run;
  for (std::size_t i = a; i < b; i = text.next(i)) run.add(adv(i), text.at(i));
  return run.width;
}

// Line-break opportunities (positions, ascending, the last = the text's end) by Unicode rules.
// ICU reads the UTF-8 text where it lies, and only as far as the lines being laid out reach;
// the iterator is opened the first time a line does not fit.
class Opportunities {
 public:
  explicit Opportunities(std::string_view text) : text_(text) {}
  ~Opportunities() {
    if (it_) ubrk_close(it_);
    if (utext_) utext_close(utext_);
  }
  Opportunities(const Opportunities&) = delete;
  Opportunities& operator=(const Opportunities&) = delete;

  // The last opportunity in (after, upTo], or 0 when there is none.
  std::size_t lastIn(std::size_t after, std::size_t upTo) {
    if (!opened_) open();
    if (!it_) return upTo > after ? upTo : 0;  // every character boundary is an opportunity
    while (!found_.empty() && found_.front() <= after) found_.pop_front();
    while (!done_ && (found_.empty() || found_.back() <= upTo)) findNext();
    auto pos = std::upper_bound(found_.begin(), found_.end(), upTo);
    if (pos == found_.begin()) return 0;
    std::size_t last = *(pos - 1);
    return last > after ? last : 0;
  }

 private:
  void open() {
    opened_ = true;
    if (text_.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return;
    UErrorCode status = U_ZERO_ERROR;
    utext_ = utext_openUTF8(nullptr, text_.data(), static_cast<int64_t>(text_.size()), &status);
    if (U_SUCCESS(status)) it_ = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(it_, utext_, &status);
    if (U_FAILURE(status) && it_) {
      ubrk_close(it_);
      it_ = nullptr;
    }
  }

  void findNext() {
    int32_t b = ubrk_next(it_);
    if (b == UBRK_DONE) {
      done_ = true;
      if (found_.empty() || found_.back() != text_.size()) found_.push_back(text_.size());
      return;
    }
    auto at = static_cast<std::size_t>(b);
    if (at > 0 && (found_.empty() || found_.back() < at)) found_.push_back(at);
  }

  std::string_view text_;
  bool opened_ = false;
  UText* utext_ = nullptr;
  UBreakIterator* it_ = nullptr;
  std::deque<std::size_t> found_;
  bool done_ = false;
};

struct Span {
  std::size_t a = 0, b = 0;
  double width = 0;             // trailing blanks excluded
  bool endsWithBreak = false;   // the paragraph's hard break ends it
};

// Cuts a text into lines one at a time: paragraphs at hard breaks (the break char attached to the
// paragraph's last line), then lines of at most maxWidth at the last opportunity that fits, or
// inside a word when none does. Each line is read once from its start, and no further than the
// character that does not fit.
class LineBreaker {
 public:
  LineBreaker(const Text& text, Advances& adv, Opportunities& opportunities, double maxWidth, bool charWrap)
      : text_(text), adv_(adv), opportunities_(opportunities), maxWidth_(maxWidth), charWrap_(charWrap) {}

  bool next(Span& span) {
    if (done_) return false;
    if (start_ == text_.size()) {
      // Only the end of the text makes an empty paragraph: an empty last line.
      span = {start_, start_, 0, false};
      done_ = true;
      return true;
    }
    adv_.forgetBefore(previousStart_);
    span = breakLine(start_);
    previousStart_ = start_;
    start_ = span.b;
    if (start_ == text_.size() && !span.endsWithBreak) done_ = true;
    return true;
  }

 private:
  Span breakLine(std::size_t start) {
    // The longest start that fits (widths only grow as characters are added).
    RunningWidth run;
    std::size_t fit = start;
    while (fit < text_.size()) {
      char32_t cp = text_.at(fit);
      if (isHardBreak(cp)) {
        std::size_t end = text_.next(fit);
        if (cp == '\r' && end < text_.size() && text_.at(end) == '\n') end = text_.next(end);
        return {start, end, run.width, true};
      }
      run.add(adv_(fit), cp);
      if (run.width > maxWidth_) break;
      fit = text_.next(fit);
    }
    if (fit == text_.size()) return {start, fit, run.width, false};
    std::size_t best = charWrap_ ? 0 : opportunities_.lastIn(start, fit);
    if (best == 0) {
      // Break inside a word (or anywhere, for character wrapping); at least one character.
      std::size_t e = std::max(text_.next(start), fit);
      // Blanks after the cut hang on this line.
      while (e < text_.size() && isBlank(text_.at(e))) e = text_.next(e);
      best = e;
    }
    return {start, best, widthOf(text_, adv_, start, best), false};
  }

  const Text& text_;
  Advances& adv_;
  Opportunities& opportunities_;
  double maxWidth_;
  bool charWrap_;
  std::size_t start_ = 0, previousStart_ = 0;
  bool done_ = false;
};

void lineMetrics(const Font& font, const Text& text, std::size_t a, std::size_t b, TextLine& line) {
  double size = font.pointSize();
  double ascent = font.ascender();
  double descent = -font.descender();
  for (std::size_t i = a; i < b; i = text.next(i)) {
    char32_t cp = text.at(i);
    if (cp < 0x80) continue;
    detail::FontFace* face = detail::FontFace::forCharacter(cp, font.isBold());
    if (face && face->kind() == detail::FaceKind::CJK) {
      ascent = std::max(ascent, face->ascender() * size);
      descent = std::max(descent, -face->descender() * size);
    }
  }
  line.ascent = ascent;
  line.descent = descent;
  line.height = ascent + descent + font.leading();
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

// The start of a paragraph from `a` up to its end or the first character past maxWidth, with an
// ellipsis: read only as far as the characters that stay and the one that does not fit.
std::string truncateTail(const Text& text, std::size_t a, const Measurer& m, Advances& adv, double maxWidth,
                         double* width) {
  double ell = m.advance(kEllipsis);
  RunningWidth run;
  std::size_t end = a;
  for (std::size_t i = a; i < text.size(); i = text.next(i)) {
    char32_t cp = text.at(i);
    if (isHardBreak(cp)) break;
    run.add(adv(i), cp);
    if (run.width + ell > maxWidth) break;
    end = text.next(i);
  }
  // An ellipsis does not follow blanks.
  while (end > a && isBlank(text.at(text.previous(end)))) end = text.previous(end);
  *width = widthOf(text, adv, a, end) + ell;
  return text.bytes(a, end) + ellipsisText();
}

// Cuts [a, b) to fit maxWidth with an ellipsis at its start or in its middle. Only the
// characters that stay (and the one that does not fit next to them) are measured.
std::string truncateHeadOrMiddle(const Text& text, std::size_t a, std::size_t b, const Measurer& m, Advances& adv,
                                 double maxWidth, LineBreakMode mode, double* width) {
  while (b > a && isHardBreak(text.at(text.previous(b)))) b = text.previous(b);
  double ell = m.advance(kEllipsis);
  std::string e = ellipsisText();
  std::size_t shown = b;
  while (shown > a && trailsOff(text.at(text.previous(shown)))) shown = text.previous(shown);
  if (mode == LineBreakMode::TruncatingHead) {
    // The first start whose rest fits: found from the end, then settled on the widths summed
    // from the start as every other width is.
    std::size_t start = b;
    if (ell <= maxWidth) {
      start = shown;
      double rest = 0;
      while (start > a && adv(text.previous(start)) + rest + ell <= maxWidth) {
        start = text.previous(start);
        rest += adv(start);
      }
      while (start > a && widthOf(text, adv, text.previous(start), b) + ell <= maxWidth) start = text.previous(start);
      while (start < b && widthOf(text, adv, start, b) + ell > maxWidth) start = text.next(start);
    }
    *width = widthOf(text, adv, start, b) + ell;
    return e + text.bytes(start, b);
  }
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
      std::size_t before = text.previous(right);
      if (takeLeft) nl.add(adv(left), text.at(left));
      else if (before < shown) nr = adv(before) + rightWidth;
      if (nl.width + ell + nr <= maxWidth) {
        if (takeLeft) left = text.next(left);
        else right = before;
        leftWidth = nl;
        rightWidth = nr;
        grew = true;
      }
    }
  }
  *width = leftWidth.width + ell + widthOf(text, adv, right, b);
  return text.bytes(a, left) + e + text.bytes(right, b);
}

}  // namespace

std::uint64_t glyphAdvanceLookups() { return advanceLookups; }

double measureLineWidth(std::string_view bytes, const Font& font) {
  Text text(bytes);
  Measurer m(font);
  double w = 0;
  for (std::size_t i = 0; i < text.size(); i = text.next(i)) w += m.advance(text.at(i));
  return w;
}

TextLayout layoutText(std::string_view bytes, const FontRef& fontRef, double maxWidth, int maxLines,
                      LineBreakMode mode, double maxHeight) {
  TextLayout layout;
  FontRef font = fontRef ? fontRef : Font::systemFontOfSize(17);
  if (!(maxWidth > 0)) maxWidth = kUnbounded;
  Text text(bytes);
  Measurer m(*font);
  Advances adv(text, m);
  Opportunities opportunities(bytes);
  LineBreaker breaker(text, adv, opportunities, maxWidth, mode == LineBreakMode::CharWrapping);

  // Lines are cut only as far as the limits can show, and one more to know whether text is left.
  std::size_t lineLimit = maxLines > 0 ? static_cast<std::size_t>(maxLines) : std::numeric_limits<std::size_t>::max();
  std::vector<Span> spans;
  bool cut = false;
  double shownHeight = 0;
  Span span;
  while (breaker.next(span)) {
    if (spans.size() == lineLimit) {
      cut = true;
      break;
    }
    if (maxHeight < kUnbounded) {
      TextLine probe;
      lineMetrics(*font, text, span.a, span.b, probe);
      if (!spans.empty() && shownHeight + probe.height > maxHeight + 1e-9) {
        cut = true;
        break;
      }
      shownHeight += probe.height;
    }
    spans.push_back(span);
  }
  if (spans.empty()) spans.push_back(Span{});
  std::size_t keep = spans.size();

  double top = 0;
  for (std::size_t i = 0; i < keep; ++i) {
    TextLine line;
    const Span& s = spans[i];
    lineMetrics(*font, text, s.a, s.b, line);
    bool last = i + 1 == keep;
    bool truncating = mode == LineBreakMode::TruncatingTail || mode == LineBreakMode::TruncatingHead ||
                      mode == LineBreakMode::TruncatingMiddle;
    if (last && cut && truncating) {
      // The last visible line shows the rest of its paragraph, cut with an ellipsis. The tail
      // of a paragraph is read only when the line shows it.
      if (mode == LineBreakMode::TruncatingTail) {
        line.text = truncateTail(text, s.a, m, adv, maxWidth, &line.width);
      } else {
        std::size_t restEnd = s.b;
        if (!s.endsWithBreak)
          while (restEnd < text.size() && !isHardBreak(text.at(restEnd))) restEnd = text.next(restEnd);
        if (mode == LineBreakMode::TruncatingHead && restEnd < text.size())
          line.text = truncateTail(text, s.a, m, adv, maxWidth, &line.width);
        else
          line.text = truncateHeadOrMiddle(text, s.a, restEnd, m, adv, maxWidth, mode, &line.width);
      }
      layout.truncated = true;
    } else if (truncating && maxWidth < kUnbounded && s.width > maxWidth + 1e-9) {
      if (mode == LineBreakMode::TruncatingTail)
        line.text = truncateTail(text, s.a, m, adv, maxWidth, &line.width);
      else
        line.text = truncateHeadOrMiddle(text, s.a, s.b, m, adv, maxWidth, mode, &line.width);
      layout.truncated = true;
    } else {
      line.text = trimTrailing(text.bytes(s.a, s.b));
      line.width = s.width;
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
    Text shown(line.text);
    for (std::size_t i = 0; i < shown.size(); i = shown.next(i)) {
      char32_t cp = shown.at(i);
      if (isHardBreak(cp)) continue;
      if (cp == '\t') cp = U' ';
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
