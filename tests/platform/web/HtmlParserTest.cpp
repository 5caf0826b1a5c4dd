// The parser's own memory: repairs of misnested markup that would multiply its elements stop at
// the parser's budget, and documents at every other limit still parse well inside it. One
// element's attributes: a repeated name keeps its first value, and past 256 names the rest are
// left out.
#include <gtest/gtest.h>

#include "platform/web/HtmlParser.h"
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

// Attributes " <prefix>first" to " <prefix>(first + count - 1)", each with its number as value.
std::string numbered(const std::string& prefix, int first, int count) {
  std::string attributes;
  for (int i = first; i < first + count; ++i) attributes += " " + prefix + std::to_string(i) + "=" + std::to_string(i);
  return attributes;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// The attributes of the first element named `tag`.
ns::Dictionary attributesOf(const web::ParsedDocument& doc, const std::string& tag) {
  for (const ns::Value& node : doc.nodes)
    if (node["tag"].str() == tag) return *node["attrs"].dictionary();
  return {};
}

}  // namespace

TEST(HtmlParser, AnElementKeepsTheFirstOfARepeatedNameAndAtMost256Names) {
  struct Row {
    const char* name;
    std::string html;
    const char* tag;
    std::size_t count;    // attributes the element has
    std::string last;     // its last attribute's name
    const char* a0;       // the value of "a0"
  } rows[] = {
      {"a repeated name", "<div a0=first B=2 A0=second a0=third>x</div>", "div", 2, "b", "first"},
      {"past the cap", "<div" + numbered("a", 0, 1000) + ">x</div>", "div", 256, "a255", "0"},
      {"repeats past the cap", "<div a0=first b=1" + repeated(" a0=x", 3000) + " c=2>x</div>", "div", 3, "c", "first"},
      {"quoted values", "<div a0='first > b=1'" + repeated(" b='>\"'", 300) + " c=\"<d e>\">x</div>", "div", 3, "c",
       "first > b=1"},
      {"many spellings and forms", "<p A0='first'" + numbered("n", 0, 300) + " a0=\"x\"/>x", "p", 256, "n254", "first"},
      {"body tags add to one element", "<body" + numbered("a", 0, 200) + "><body" + numbered("a", 100, 200) + ">x",
       "body", 256, "a255", "0"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    web::ParsedDocument doc = web::parseHTML(row.html, 100000);
    ASSERT_EQ(doc.refusal, "");
    ns::Dictionary attributes = attributesOf(doc, row.tag);
    EXPECT_EQ(attributes.count(), row.count);
    ASSERT_GT(attributes.count(), 0u);
    EXPECT_EQ(attributes.entries().back().first.str(), row.last);
    EXPECT_EQ(attributes["a0"].str(), row.a0);
  }
  // Comments end and raw text holds where the tokenizer says, so nothing after them escapes the cap.
  const std::string many = "<div" + numbered("a", 0, 1000) + ">x</div>";
  // A quote inside an attribute's name is part of the name, and a declaration ends at its '>'.
  for (const std::string& before : {std::string("<!-->"), std::string("<!--->"), std::string("<!-- c --!>"),
                                    std::string("<svg><style>"), std::string("<math><title>"),
                                    std::string("<p x\"y>"), std::string("<p x'y>"), std::string("<!x <script>>")}) {
    SCOPED_TRACE(before);
    web::ParsedDocument doc = web::parseHTML(before + many, 100000);
    ASSERT_EQ(doc.refusal, "");
    EXPECT_EQ(attributesOf(doc, "div").count(), 256u);
    // Nor the nesting check.
    web::ContentLimits limits;
    std::string deep = before;
    for (int level = 0; level <= limits.documentDepth; ++level) deep += "<span>";
    EXPECT_NE(web::documentRefusal(deep, limits.documentBytes, limits.documentDepth, limits.documentNodes), "");
  }
  // What only looks like a tag, in a script, is text as it stands.
  const std::string script = "var t = '<div" + numbered("a", 0, 300) + ">';";
  web::ParsedDocument doc = web::parseHTML("<script>" + script + "</script><div" + numbered("a", 0, 300) + ">", 100000);
  ASSERT_EQ(doc.scripts.count(), 1u);
  EXPECT_EQ(doc.scripts[0]["text"].str(), script);
  EXPECT_EQ(attributesOf(doc, "div").count(), 256u);
}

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
  std::string oneElement = "<div";  // as many attributes as fit on one element
  for (int i = 0; oneElement.size() + 16 < size; ++i) oneElement += " a" + std::to_string(i);
  oneElement += ">x</div>";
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
      {"one element with all the attributes", oneElement},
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
