// Text sizes come from the pinned fonts' real metrics: checked against FreeType read directly,
// against fixed numbers (so a changed font or layout rule shows), and for the layout rules
// screens depend on (wrapping, truncation, line limits, the string measuring calls).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/core/Utf16.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ShownText.h"
#include "support/text/Utf8Boundaries.h"

// The bytes this thread asks the heap for, so a test can see what a layout costs in memory.
namespace {
thread_local std::size_t allocatedBytes = 0;
}
// The replacement pair hands out and takes back malloc's blocks.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  allocatedBytes += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
// Every form that hands out a block is replaced too: a block from a form left alone would come
// back through the replaced delete (the standard library's temporary buffers ask for nothrow).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  allocatedBytes += n;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return ::operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Sum of the unhinted advances of the characters in `text` (ASCII or the BMP) in one face.
double freetypeWidth(const char* path, const std::u16string& text, double size) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  if (FT_New_Face(lib, path, 0, &face) != 0) {
    FT_Done_FreeType(lib);
    return -1;
  }
  double units = 0;
  for (char16_t c : text) {
    FT_Load_Char(face, c, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    units += face->glyph->metrics.horiAdvance;
  }
  double w = units * size / face->units_per_EM;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return w;
}

const char* kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kLatinBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* kCJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

}  // namespace

TEST(TextMetricsTest, WidthsAreTheFontsOwnAdvancesForLatinAndChinese) {
  struct Case {
    std::string text;
    const char* face;
    double size;
    bool bold;
  } cases[] = {
      {"Hello, world", kLatin, 17, false},
      {"Login 123", kLatinBold, 16, true},
      {"\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F", kCJK, 16, false},  // 登录成功
      {"\xE5\xAF\x86\xE7\xA0\x81\xE4\xB8\x8D\xE8\x83\xBD\xE4\xB8\xBA\xE7\xA9\xBA", kCJK, 13, false},  // 密码不能为空
  };
  for (const auto& c : cases) {
    auto font = c.bold ? ui::Font::boldSystemFontOfSize(c.size) : ui::Font::systemFontOfSize(c.size);
    double expected = freetypeWidth(c.face, ns::toUTF16(c.text), c.size);
    ASSERT_GT(expected, 0) << c.face;
    EXPECT_NEAR(font->widthOfText(c.text), expected, 1e-9) << c.text;
  }
}

TEST(TextMetricsTest, LabelSizesArePinnedNumbers) {
  // Whole points, the same on every run and machine with the two font packages.
  struct Case {
    std::string text;
    double size;
    bool bold;
    double width, height;
  } cases[] = {
      {"Hello, world", 17, false, 101, 20},
      {"\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F", 16, true, 67, 19},  // 登录成功, bold: synthetic emboldening
      {"\xE6\xAD\xA3\xE5\x9C\xA8\xE7\x99\xBB\xE9\x99\x86...", 15, false, 75, 18},  // 正在登陆...
  };
  for (const auto& c : cases) {
    auto label = std::make_shared<ui::Label>(cg::Rect());
    label->setFont(c.bold ? ui::Font::boldSystemFontOfSize(c.size) : ui::Font::systemFontOfSize(c.size));
    label->setText(c.text);
    label->sizeToFit();
    EXPECT_EQ(label->frame().size.width, c.width) << c.text;
    EXPECT_EQ(label->frame().size.height, c.height) << c.text;
  }
}

TEST(TextMetricsTest, LineHeightsFollowTheFacesUsed) {
  auto font = ui::Font::systemFontOfSize(20);
  EXPECT_NEAR(font->ascender(), 20.0 * 1901 / 2048, 1e-9);
  EXPECT_NEAR(font->descender(), -20.0 * 483 / 2048, 1e-9);
  EXPECT_NEAR(font->lineHeight(), 20.0 * 2384 / 2048, 1e-9);
  // A line with Chinese takes the taller fallback face's ascent.
  ui::TextLayout latin = ui::layoutText("abc", font);
  ui::TextLayout chinese = ui::layoutText("a\xE4\xB8\xAD", font);
  EXPECT_NEAR(latin.size.height, font->lineHeight(), 1e-9);
  EXPECT_NEAR(chinese.size.height, 20.0 * (1918 + 483) / 2048, 1e-9);
}

TEST(TextMetricsTest, WrappingBreaksLatinAtWordsAndChineseBetweenCharacters) {
  auto font = ui::Font::systemFontOfSize(14);
  double wordWidth = font->widthOfText("alpha beta");
  ui::TextLayout words = ui::layoutText("alpha beta gamma", font, wordWidth + 1);
  ASSERT_EQ(words.lines.size(), 2u);
  EXPECT_EQ(words.lines[0].text, "alpha beta ");
  EXPECT_EQ(words.lines[1].text, "gamma");
  EXPECT_NEAR(words.lines[0].width, wordWidth, 1e-9);  // the trailing blank does not count

  // 你好世界: four equal characters, room for two and a half per line.
  std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C";
  double one = font->widthOfText("\xE4\xBD\xA0");
  ui::TextLayout chinese = ui::layoutText(text, font, one * 2.5);
  ASSERT_EQ(chinese.lines.size(), 2u);
  EXPECT_EQ(chinese.lines[0].text, "\xE4\xBD\xA0\xE5\xA5\xBD");
  EXPECT_EQ(chinese.lines[1].text, "\xE4\xB8\x96\xE7\x95\x8C");

  // A word longer than the line is cut inside itself.
  ui::TextLayout longWord = ui::layoutText("abcdefghij", font, font->widthOfText("abcd") + 0.5);
  ASSERT_GE(longWord.lines.size(), 3u);
  EXPECT_EQ(longWord.lines[0].text, "abcd");

  // Hard line breaks always break.
  EXPECT_EQ(ui::layoutText("one\ntwo", font).lines.size(), 2u);
}

TEST(TextMetricsTest, TruncationAndLineLimits) {
  auto font = ui::Font::systemFontOfSize(14);
  double width = font->widthOfText("Hello wor");
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    ui::LineBreakMode mode;
    std::string expected;
  } cases[] = {
      {ui::LineBreakMode::TruncatingTail, "Hello w" + ellipsis},
      {ui::LineBreakMode::TruncatingHead, ellipsis + "o world"},
      {ui::LineBreakMode::Clipping, "Hello world"},
  };
  for (const auto& c : cases) {
    ui::TextLayout l = ui::layoutText("Hello world", font, width, 1, c.mode);
    ASSERT_EQ(l.lines.size(), 1u);
    if (c.mode == ui::LineBreakMode::Clipping) {
      // Clipping keeps the first wrapped line whole and leaves the rest out.
      EXPECT_EQ(l.lines[0].text, "Hello ");
    } else {
      EXPECT_EQ(l.lines[0].text, c.expected);
      EXPECT_LE(l.lines[0].width, width + 1e-9);
    }
    EXPECT_TRUE(l.truncated);
  }
  ui::TextLayout two = ui::layoutText("one two three four five six", font, font->widthOfText("one two") + 1, 2,
                                      ui::LineBreakMode::TruncatingTail);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_NE(two.lines[1].text.find(ellipsis), std::string::npos);
}

TEST(TextMetricsTest, StringMeasuringCallsMatchTheLayout) {
  auto font = ui::Font::boldSystemFontOfSize(16);
  ns::Dictionary attrs{{ui::NSFontAttributeName, ns::Value(std::const_pointer_cast<ui::Font>(font))}};
  std::string text = "A toast that is long enough to wrap on a narrow screen";
  // Line-fragment layout wraps at the width and reports the block.
  cg::Rect r = ui::boundingRectWithSize(text, {120, 1000}, ui::StringDrawingUsesLineFragmentOrigin, attrs);
  ui::TextLayout l = ui::layoutText(text, font, 120);
  EXPECT_EQ(r.size.width, l.size.width);
  EXPECT_EQ(r.size.height, l.size.height);
  EXPECT_GT(l.lines.size(), 2u);
  // Without it, one line measured from the baseline.
  cg::Rect line = ui::boundingRectWithSize(text, {120, 1000}, 0, attrs);
  EXPECT_NEAR(line.origin.y, -font->ascender(), 1e-9);
  EXPECT_NEAR(line.size.width, font->widthOfText(text), 1e-9);
  // Unbounded width (how the toast measures): one line.
  cg::Rect wide = ui::boundingRectWithSize(text, {std::numeric_limits<float>::max(), 19},
                                           ui::StringDrawingUsesLineFragmentOrigin, attrs);
  EXPECT_NEAR(wide.size.width, font->widthOfText(text), 1e-9);
  EXPECT_EQ(ui::sizeWithAttributes(text, attrs).width, font->widthOfText(text));
}

TEST(TextMetricsTest, LabelsFitTheirTextByLinesAndWidth) {
  auto label = std::make_shared<ui::Label>(cg::Rect(0, 0, 100, 10));
  label->setFont(ui::Font::systemFontOfSize(13));
  label->setText("several words that need more than one line of a hundred points");
  cg::Size one = label->sizeThatFits({100, 0});
  EXPECT_GT(one.width, 100);  // one line: the text's natural width
  label->setNumberOfLines(0);
  cg::Size many = label->sizeThatFits({100, 0});
  EXPECT_LE(many.width, 100);
  EXPECT_GT(many.height, one.height * 2);
  label->setNumberOfLines(2);
  cg::Size two = label->sizeThatFits({100, 0});
  EXPECT_EQ(two.height, std::ceil(2 * ui::Font::systemFontOfSize(13)->lineHeight() - 1e-9));
  label->setText("");
  EXPECT_EQ(label->sizeThatFits({100, 0}), (cg::Size{0, 0}));
}

TEST(TextMetricsTest, BadTextIsMeasuredNotRefused) {
  auto font = ui::Font::systemFontOfSize(12);
  std::string bad("ab\xFF\xFE" "cd", 6);
  ui::TextLayout l = ui::layoutText(bad, font, 1000);
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_GT(l.size.width, font->widthOfText("abcd"));
  EXPECT_EQ(ui::layoutText("", font).lines.size(), 1u);
  EXPECT_EQ(ui::Font::fontWithName("NoSuchFont-Regular", 12), nullptr);
  EXPECT_TRUE(ui::Font::fontWithName("PingFangSC-Medium", 12)->isBold());
  EXPECT_FALSE(ui::Font::fontWithName("HelveticaNeue", 12)->isBold());
}

// Layout reads each byte that is not part of a character as one U+FFFD, and every character as
// the one decoder reads it.
TEST(TextMetricsTest, BoundaryBytesAreMeasuredAsTheOneDecoderReadsThem) {
  auto font = ui::Font::systemFontOfSize(12);
  for (const auto& row : testtext::kUtf8Boundaries) {
    SCOPED_TRACE(row.what);
    EXPECT_DOUBLE_EQ(ui::measureLineWidth(row.bytes, *font), ui::measureLineWidth(testtext::replaced(row), *font));
    EXPECT_DOUBLE_EQ(ui::layoutText(row.bytes, font).size.width, ui::layoutText(testtext::replaced(row), font).size.width);
  }
}

TEST(TextMetricsTest, LongTextIsMeasuredOnlyAsFarAsTheLabelShows) {
  // A user name of 300,000 characters without a blank, in a label of three lines at most.
  const std::string name(300000, 'W');
  struct Case {
    long lines;
    ui::LineBreakMode mode;
    std::size_t shownLines;
  } cases[] = {
      {1, ui::LineBreakMode::TruncatingTail, 1},   {1, ui::LineBreakMode::TruncatingHead, 1},
      {1, ui::LineBreakMode::TruncatingMiddle, 1}, {1, ui::LineBreakMode::Clipping, 1},
      {2, ui::LineBreakMode::WordWrapping, 2},     {2, ui::LineBreakMode::CharWrapping, 2},
      {0, ui::LineBreakMode::TruncatingTail, 3},   {0, ui::LineBreakMode::WordWrapping, 3},
  };
  auto font = ui::Font::systemFontOfSize(15);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lines " << c.lines << " mode " << static_cast<int>(c.mode));
    auto label = std::make_shared<ui::Label>(cg::Rect(0, 0, 200, 3 * font->lineHeight()));
    label->setFont(font);
    label->setNumberOfLines(c.lines);
    label->setLineBreakMode(c.mode);
    label->setText(name);
    std::uint64_t before = ui::glyphAdvanceLookups();
    ui::TextLayout l = label->currentLayout();
    // A line holds about fifteen of these characters: a few lines' worth, not the whole text.
    EXPECT_LT(ui::glyphAdvanceLookups() - before, 200u);
    EXPECT_EQ(l.lines.size(), c.shownLines);
    EXPECT_TRUE(l.truncated);
    EXPECT_LE(l.size.width, 200 + 1e-9);
  }
}

TEST(TextMetricsTest, OneLineOfAHugeTextReadsTheTextWhereItLies) {
  // 4 MB of words and Chinese in one paragraph, and the same with line breaks: a one-line label
  // of it takes memory for its line, not for the text.
  std::string paragraph, lines;
  while (paragraph.size() < (4u << 20)) paragraph += "word \xE4\xBD\xA0\xE5\xA5\xBD ";
  while (lines.size() < (4u << 20)) lines += "a line of text\n";
  auto font = ui::Font::systemFontOfSize(15);
  for (const std::string* text : {&paragraph, &lines}) {
    for (auto mode : {ui::LineBreakMode::TruncatingTail, ui::LineBreakMode::WordWrapping,
                      ui::LineBreakMode::TruncatingMiddle, ui::LineBreakMode::Clipping}) {
      SCOPED_TRACE(::testing::Message() << (text == &lines ? "lines" : "paragraph") << " mode " << static_cast<int>(mode));
      std::size_t before = allocatedBytes;
      ui::TextLayout l = ui::layoutText(*text, font, 300, 1, mode);
      EXPECT_LT(allocatedBytes - before, 64u << 10);
      ASSERT_EQ(l.lines.size(), 1u);
      EXPECT_TRUE(l.truncated);
      EXPECT_LE(l.size.width, 300 + 1e-9);
    }
  }
}

// A server's text is cut to what a toast, alert or label shows, at a character boundary.
TEST(ShownServerText, CutsAfterTheCharactersShownWithAnEllipsis) {
  const std::size_t n = ui::kShownServerTextCharacters;
  const std::string ellipsis = "\xE2\x80\xA6";
  auto repeat = [](const std::string& piece, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += piece;
    return s;
  };
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {repeat("a", n), repeat("a", n)},
      {repeat("a", n + 1), repeat("a", n - 1) + ellipsis},
      {repeat("\xE4\xBD\xA0", n), repeat("\xE4\xBD\xA0", n)},
      {repeat("\xE4\xBD\xA0", n + 1), repeat("\xE4\xBD\xA0", n - 1) + ellipsis},
      {repeat("\xF0\x9F\x98\x80", 3 * n), repeat("\xF0\x9F\x98\x80", n - 1) + ellipsis},
      {repeat("\xFF", n + 5), repeat("\xFF", n - 1) + ellipsis},  // a stray byte counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(ui::shownServerText(c.text), c.shown) << c.text.size();
  EXPECT_EQ(ui::shownServerText(std::optional<std::string>()), std::nullopt);
}

TEST(TextMetricsTest, WholeLayoutMeasuresEachCharacterOnce) {
  // Every line of a long text (a height that needs them all): no character is measured twice.
  struct Case {
    std::string piece;
    std::size_t count;
  } cases[] = {
      {"W", 20000},                    // one word longer than any line
      {"word ", 4000},                 // words
      {"\xE4\xBD\xA0", 20000},         // 你: breaks between characters
  };
  auto font = ui::Font::systemFontOfSize(15);
  for (const auto& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.count; ++i) text += c.piece;
    SCOPED_TRACE(c.piece);
    std::size_t characters = c.piece == "word " ? text.size() : c.count;
    std::uint64_t before = ui::glyphAdvanceLookups();
    ui::TextLayout l = ui::layoutText(text, font, 200);
    EXPECT_LE(ui::glyphAdvanceLookups() - before, characters);
    EXPECT_GT(l.lines.size(), characters / 40);
    EXPECT_LE(l.size.width, 200 + 1e-9);
  }
}
