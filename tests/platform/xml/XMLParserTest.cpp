// The XML event reader: ordinary documents parse as written, and a hostile one makes no more than a
// small multiple of itself for its delegate (a DTD's attribute defaults, a long namespace name used
// by many elements, entities), never the square of the document.
#include <gtest/gtest.h>

#include <libxml/xmlerror.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/xml/XMLParser.h"

namespace {

// Counts every byte it is handed, and keeps the elements' names and attributes.
struct Counting : ns::XMLParserDelegate {
  std::size_t handed = 0;
  std::vector<std::string> elements;
  std::string text;
  void parserDidStartElement(ns::XMLParser&, const std::string& name, const std::string& uri, const std::string& qname,
                             const ns::Dictionary& attributes) override {
    handed += name.size() + uri.size() + qname.size();
    std::string shown = name;
    for (const auto& [key, value] : attributes) {
      handed += key.str().size() + value.str().size();
      shown += " " + key.str() + "=" + value.str();
    }
    elements.push_back(shown);
  }
  void parserDidEndElement(ns::XMLParser&, const std::string& name, const std::string& uri,
                           const std::string& qname) override {
    handed += name.size() + uri.size() + qname.size();
  }
  void parserFoundCharacters(ns::XMLParser&, const std::string& found) override {
    handed += found.size();
    text += found;
  }
};

ns::Bytes bytes(const std::string& s) { return ns::Bytes(s.begin(), s.end()); }

struct Read {
  bool ok;
  ns::ErrorRef error;
  std::shared_ptr<Counting> delegate;
};

Read read(const std::string& document, bool namespaces = false) {
  auto parser = std::make_shared<ns::XMLParser>(bytes(document));
  auto delegate = std::make_shared<Counting>();
  parser->setDelegate(delegate);
  parser->setShouldProcessNamespaces(namespaces);
  bool ok = parser->parse();
  return {ok, parser->parserError(), delegate};
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// <!ATTLIST x a CDATA "…"> with a default of `defaultLength` bytes, then elements <x/> up to
// about `size` bytes: each element would be handed the whole default.
std::string attributeDefaults(std::size_t defaultLength, std::size_t size, const char* kind = "CDATA \"") {
  std::string head = "<!DOCTYPE r [<!ATTLIST x a " + std::string(kind) + std::string(defaultLength, 'd') + "\">]><r>";
  return head + repeated("<x/>", (size - head.size() - 4) / 4) + "</r>";
}

}  // namespace

TEST(XMLParser, OrdinaryDocumentsParseAsWritten) {
  struct Row {
    const char* name;
    std::string document;
    bool namespaces;
    std::vector<std::string> elements;
    std::string text;
  } rows[] = {
      {"elements, attributes and text", "<?xml version=\"1.0\"?><a id=\"1\"><b k=\"v\">hi &amp; &#x41;</b><c/></a>", false,
       {"a id=1", "b k=v", "c"}, "hi & A"},
      {"a DTD of elements and required or implied attributes",
       "<!DOCTYPE a [<!ELEMENT a (b)*><!ATTLIST b id CDATA #REQUIRED k CDATA #IMPLIED>]><a><b id=\"2\"/></a>", false,
       {"a", "b id=2"}, ""},
      {"an external DTD named, not fetched",
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
       "<plist version=\"1.0\"><dict><key>k</key><string>v</string></dict></plist>",
       false, {"plist version=1.0", "dict", "key", "string"}, "kv"},
      {"a namespaced answer",
       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><r>ok</r></s:Body></s:Envelope>", true,
       {"Envelope", "Body", "r"}, "ok"},
      {"CDATA", "<a><![CDATA[<not an element>]]></a>", false, {"a"}, "<not an element>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Read r = read(row.document, row.namespaces);
    EXPECT_TRUE(r.ok) << (r.error ? r.error->localizedDescription() : "");
    EXPECT_EQ(r.delegate->elements, row.elements);
    EXPECT_EQ(r.delegate->text, row.text);
  }
}

// What the delegate is handed stays within a small multiple of the document, whatever the
// document repeats: a 64 KB answer declaring a default once and using it in 16,000 elements
// would otherwise be heard as 256 MB.
TEST(XMLParser, WhatTheDelegateIsHandedStaysASmallMultipleOfTheDocument) {
  constexpr std::size_t kDocument = 64 * 1024;
  struct Row {
    const char* name;
    std::string document;
    bool namespaces;
  };
  const std::string longURI = "urn:" + std::string(32 * 1024, 'u');
  const std::vector<Row> rows = {
      {"a 16 KB attribute default in every element", attributeDefaults(16 * 1024, kDocument), false},
      {"the same, with namespaces", attributeDefaults(16 * 1024, kDocument), true},
      {"a fixed default", attributeDefaults(16 * 1024, kDocument, "CDATA #FIXED \""), false},
      {"a short default in many elements", attributeDefaults(64, kDocument), false},
      {"a default namespace declared by default",
       "<!DOCTYPE r [<!ATTLIST x xmlns CDATA \"" + longURI + "\">]><r>" + repeated("<x/>", 8000) + "</r>", true},
      {"a 32 KB namespace name used by 5,000 elements",
       "<r xmlns:p=\"" + longURI + "\">" + repeated("<p:x/>", 5000) + "</r>", true},
      {"the same as the default namespace", "<r xmlns=\"" + longURI + "\">" + repeated("<x/>", 8000) + "</r>", true},
      {"entities declared and referred to many times",
       "<!DOCTYPE r [<!ENTITY e \"" + std::string(16 * 1024, 'e') + "\">]><r>" + repeated("&e;", 10000) + "</r>", false},
      {"entities that refer to one another",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>" +
           repeated("&d;", 1000) + "</r>",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Read r = read(row.document, row.namespaces);
    EXPECT_LE(r.delegate->handed, std::max(ns::kXMLParserHandedFloor, row.document.size() * ns::kXMLParserHandedPerDocumentByte));
    EXPECT_FALSE(r.ok) << "handed " << r.delegate->handed << " bytes for a document of " << row.document.size();
    EXPECT_TRUE(r.error && r.error->domain() == ns::NSXMLParserErrorDomain);
  }
}

// A DTD's attribute default is refused where it is declared, before any element is heard.
TEST(XMLParser, AttributeDefaultsAreRefusedWhereTheyAreDeclared) {
  for (const char* kind : {"CDATA \"", "CDATA #FIXED \"", "(d|e) \""}) {
    SCOPED_TRACE(kind);
    Read r = read(attributeDefaults(1, 200, kind));
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code(), XML_ERR_USER_STOP);
    EXPECT_EQ(r.error->localizedDescription(), "The document type declaration gives attributes default values.");
    EXPECT_TRUE(r.delegate->elements.empty());
  }
}

// Within the limit nothing is refused: a namespaced document of many small elements still parses.
TEST(XMLParser, ANamespacedDocumentOfSmallElementsStillParses) {
  std::string document = "<feed xmlns=\"http://www.w3.org/2005/Atom\">" + repeated("<entry><id>1</id></entry>", 4000) + "</feed>";
  Read r = read(document, true);
  EXPECT_TRUE(r.ok) << (r.error ? r.error->localizedDescription() : "");
  EXPECT_EQ(r.delegate->elements.size(), 8001u);
}
