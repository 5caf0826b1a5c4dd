// The parser's own memory: repairs of misnested markup that would multiply its elements stop at
// the parser's budget, and documents at every other limit still parse well inside it.
#include <gtest/gtest.h>

#include "platform/web/Page.h"

namespace {

// Formatting elements left open, each unlike the others, are rebuilt before every text that
// follows their closing: a few KB of markup ask for millions of elements.
std::string rebuiltFormatting(int formatting, int texts) {
  std::string html = "<div>";
  for (int i = 0; i < formatting; ++i) html += "<b id=" + std::to_string(i) + ">";
  html += "</div>";
  for (int i = 0; i < texts; ++i) html += "<div>x</div>";
  return html;
}

}  // namespace

TEST(HtmlParser, RepairsThatMultiplyElementsStopAtTheParsersBudget) {
  web::ContentLimits limits;
  std::string html = rebuiltFormatting(1000, 1000);
  ASSERT_EQ(web::documentRefusal(html, limits.documentBytes, limits.documentDepth, limits.documentNodes), "");
  web::ParsedDocument doc = web::parseHTML(html, limits.documentNodes);
  EXPECT_EQ(doc.refusal, "document needs more than " + std::to_string(web::parserBudget(html.size())) + " bytes to parse");
  EXPECT_EQ(doc.nodes.count(), 0u);
  EXPECT_EQ(doc.scripts.count(), 0u);
  // The same shape, small enough to fit, parses whole (each text under its rebuilt elements).
  doc = web::parseHTML(rebuiltFormatting(20, 20), limits.documentNodes);
  EXPECT_EQ(doc.refusal, "");
  EXPECT_EQ(doc.nodes.count(), 2u + (1 + 20) + 20 * (1 + 20 + 1));  // head and body, then the divs
}

TEST(HtmlParser, DocumentsAtTheOtherLimitsParseWithinTheBudget) {
  web::ContentLimits limits;
  const std::size_t size = limits.documentBytes - 64;
  auto filled = [&](const std::string& head, char fill, const std::string& tail) {
    return head + std::string(size - head.size() - tail.size(), fill) + tail;
  };
  std::string elements;  // as many elements as allowed, each with attributes filling the rest
  std::string attribute = " title='" + std::string(size / 45000 - 40, 'a') + "'";
  while (elements.size() + 40 + attribute.size() < size && elements.size() < size) elements += "<p id=x" + attribute + ">y";
  std::string nested;
  for (int i = 0; i < limits.documentDepth - 2; ++i) nested += "<span class=c>t";
  std::string stray;
  while (stray.size() + 8 < size) stray += "</nope>";
  struct Row {
    const char* name;
    std::string html;
  } rows[] = {
      {"one text", filled("<p>", 'x', "</p>")},
      {"one attribute value", filled("<p title='", 'x', "'></p>")},
      {"one comment", filled("<!--", 'x', "-->")},
      {"one script", filled("<script>//", 'x', "</script>")},
      {"many elements with attributes", elements},
      {"nesting at the limit", nested},
      {"stray end tags", stray},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_LE(row.html.size(), limits.documentBytes);
    ASSERT_EQ(web::documentRefusal(row.html, limits.documentBytes, limits.documentDepth, limits.documentNodes), "");
    web::ParsedDocument doc = web::parseHTML(row.html, limits.documentNodes);
    EXPECT_EQ(doc.refusal, "");
    EXPECT_GT(doc.nodes.count(), 0u);
  }
}
