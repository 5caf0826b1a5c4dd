#include "platform/xml/XMLParser.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace ns {

struct XMLParser::State {
  XMLParser* parser;
  std::shared_ptr<XMLParserDelegate> delegate;
  std::size_t handLimit;  // of bytes handed to the delegate
  xmlParserCtxtPtr context = nullptr;
  ErrorRef firstError{};
  std::size_t handed = 0;

  // Stops the reading with a refusal of ours, kept as the first error.
  void refuse(const std::string& message) {
    if (!firstError)
      firstError = Error::make(NSXMLParserErrorDomain, XML_ERR_USER_STOP, Dictionary{{NSLocalizedDescriptionKey, message}});
    if (context) xmlStopParser(context);
  }
  // Counts what one call hands the delegate; false (and the reading stopped) past the limit.
  bool hand(std::size_t bytes) {
    if (firstError) return false;
    if (bytes > handLimit - handed) {
      refuse("The document makes more than " + std::to_string(handLimit) + " bytes of names and text.");
      return false;
    }
    handed += bytes;
    return true;
  }

  static std::string text(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }
  static std::size_t length(const xmlChar* s) { return s ? std::strlen(reinterpret_cast<const char*>(s)) : 0; }
  static std::string qualified(const xmlChar* prefix, const xmlChar* local) {
    return prefix ? text(prefix) + ":" + text(local) : text(local);
  }
  static State& of(void* ctx) { return *static_cast<State*>(ctx); }
  // A delegate that aborted stops the reading right after its call.
  void stopIfAborted() const {
    if (parser->aborted_ && context) xmlStopParser(context);
  }

  static void startDocument(void* ctx) {
    auto& s = of(ctx);
    if (s.delegate) s.delegate->parserDidStartDocument(*s.parser);
    s.stopIfAborted();
  }
  static void endDocument(void* ctx) {
    auto& s = of(ctx);
    if (s.delegate && !s.parser->aborted_) s.delegate->parserDidEndDocument(*s.parser);
  }
  static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI, int,
                           const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    auto& s = of(ctx);
    if (!s.delegate) return;
    bool ns = s.parser->namespaces_;
    std::string qname = qualified(prefix, localname);
    std::string name = ns ? text(localname) : qname, uri = ns ? text(URI) : std::string();
    std::size_t size = name.size() + uri.size() + (ns ? qname.size() : 0);
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar** a = attributes + i * 5;  // local name, prefix, URI, value start, value end
      size += length(a[0]) + (!ns && a[1] ? length(a[1]) + 1 : 0) + static_cast<std::size_t>(a[4] - a[3]);
    }
    if (!s.hand(size)) return;
    Dictionary attrs;
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar** a = attributes + i * 5;
      std::string value(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
      attrs.setObject(value, ns ? text(a[0]) : qualified(a[1], a[0]));
    }
    s.delegate->parserDidStartElement(*s.parser, name, uri, ns ? qname : std::string(), attrs);
    s.stopIfAborted();
  }
  static void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
    auto& s = of(ctx);
    if (!s.delegate) return;
    bool ns = s.parser->namespaces_;
    std::string qname = qualified(prefix, localname);
    std::string name = ns ? text(localname) : qname, uri = ns ? text(URI) : std::string();
    if (!s.hand(name.size() + uri.size() + (ns ? qname.size() : 0))) return;
    s.delegate->parserDidEndElement(*s.parser, name, uri, ns ? qname : std::string());
    s.stopIfAborted();
  }
  static void characters(void* ctx, const xmlChar* ch, int length) {
    auto& s = of(ctx);
    if (!s.delegate || length <= 0 || !s.hand(static_cast<std::size_t>(length))) return;
    s.delegate->parserFoundCharacters(*s.parser, std::string(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(length)));
    s.stopIfAborted();
  }
  // An attribute default in the DTD would be handed again with every element of its kind, so a
  // short declaration and many empty elements would make the square of the document: refused,
  // as safe readers refuse what a DTD would expand.
  static void attributeDecl(void* ctx, const xmlChar*, const xmlChar*, int, int, const xmlChar* defaultValue,
                            xmlEnumerationPtr tree) {
    if (tree) xmlFreeEnumeration(tree);  // ours once this callback is set
    if (defaultValue) of(ctx).refuse("The document type declaration gives attributes default values.");
  }
  static void structuredError(void* ctx, xmlErrorPtr error) {
    auto& s = of(ctx);
    if (!error || error->level < XML_ERR_ERROR || s.firstError) return;
    std::string message = error->message ? error->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    s.firstError = Error::make(NSXMLParserErrorDomain, error->code,
                               Dictionary{{NSLocalizedDescriptionKey, message},
                                          {"NSXMLParserErrorLineNumber", static_cast<long>(error->line)}});
  }
};

XMLParser::XMLParser(Bytes data) : data_(std::move(data)) {}

bool XMLParser::parse() {
  if (parsed_) return false;
  parsed_ = true;
  if (data_.size() > static_cast<std::size_t>(INT_MAX)) {
    error_ = Error::make(NSXMLParserErrorDomain, XML_ERR_INTERNAL_ERROR, "The document is too large.");
    return false;
  }
  const std::size_t size = data_.size();
  State state{this, delegate_.lock(),
              std::max(kXMLParserHandedFloor, size * kXMLParserHandedPerDocumentByte)};
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startDocument = &State::startDocument;
  sax.endDocument = &State::endDocument;
  sax.startElementNs = &State::startElement;
  sax.endElementNs = &State::endElement;
  sax.characters = &State::characters;
  sax.cdataBlock = &State::characters;
  sax.attributeDecl = &State::attributeDecl;
  sax.serror = &State::structuredError;
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
  if (!context) {
    error_ = Error::make(NSXMLParserErrorDomain, XML_ERR_NO_MEMORY, "The parser could not be made.");
    return false;
  }
  // No network, no external subsets, no entity substitution: the document stays self-contained.
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  state.context = context;
  auto* self = this;
  xmlParseChunk(context, reinterpret_cast<const char*>(data_.data()), static_cast<int>(data_.size()), 1);
  bool ok = context->wellFormed && !aborted_ && !state.firstError;
  if (!ok) {
    error_ = state.firstError;
    if (!error_)
      error_ = Error::make(NSXMLParserErrorDomain, aborted_ ? 512 /* delegate aborted */ : context->errNo,
                           aborted_ ? "The parsing was aborted." : "The document is not well formed.");
    if (state.delegate) state.delegate->parserParseErrorOccurred(*self, error_);
  }
  // libxml2 keeps entity declarations of a SAX reading in a document of its own; it is ours to free.
  if (context->myDoc) xmlFreeDoc(context->myDoc);
  context->myDoc = nullptr;
  xmlFreeParserCtxt(context);
  return ok;
}

void XMLParser::abortParsing() { aborted_ = true; }

}  // namespace ns
