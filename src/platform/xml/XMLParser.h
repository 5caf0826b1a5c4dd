// ns::XMLParser reads an XML document and reports it, start to end, to a delegate: elements with
// their attributes, text, and the first error. It is an event reader over libxml2 with the network,
// external entities and entity expansion off, so a hostile document cannot reach outside itself
// or grow without bound: a DTD that gives attributes default values (which would come back in
// every element) is refused, and what the delegate is handed is held to a small multiple of the
// document (a namespace's name comes with every element that uses it).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ns {

class XMLParser;

// The error domain of parsing; codes are libxml2's error numbers.
inline constexpr const char* NSXMLParserErrorDomain = "NSXMLParserErrorDomain";

// What the delegate may be handed in all (names, namespace names, attribute names and values,
// text), counted as handed: this many bytes for each byte of the document, and a floor for small
// ones. Past it the reading stops with a refusal (libxml2's XML_ERR_USER_STOP).
inline constexpr std::size_t kXMLParserHandedPerDocumentByte = 16;
inline constexpr std::size_t kXMLParserHandedFloor = 64 * 1024;

class XMLParserDelegate {
 public:
  virtual ~XMLParserDelegate() = default;
  virtual void parserDidStartDocument(XMLParser& parser) {}
  virtual void parserDidEndDocument(XMLParser& parser) {}
  // `attributes` maps each attribute's name to its value, in document order.
  virtual void parserDidStartElement(XMLParser& parser, const std::string& elementName, const std::string& namespaceURI,
                                     const std::string& qualifiedName, const Dictionary& attributes) {}
  virtual void parserDidEndElement(XMLParser& parser, const std::string& elementName, const std::string& namespaceURI,
                                   const std::string& qualifiedName) {}
  virtual void parserFoundCharacters(XMLParser& parser, const std::string& text) {}
  virtual void parserParseErrorOccurred(XMLParser& parser, const ErrorRef& error) {}
};

class XMLParser : public objc::Object {
 public:
  explicit XMLParser(Bytes data);

  // Held weakly, as the platform's parser holds its delegate.
  void setDelegate(std::weak_ptr<XMLParserDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<XMLParserDelegate> delegate() const { return delegate_.lock(); }
  // Element and attribute names come as local name plus namespace URI (instead of the written name).
  void setShouldProcessNamespaces(bool value) { namespaces_ = value; }

  // Reads the whole document (once); false, with parserError, for a malformed one or after abort.
  bool parse();
  // From inside a delegate call: stops the reading; parse() then answers false.
  void abortParsing();
  ErrorRef parserError() const { return error_; }
  const Bytes& data() const { return data_; }

  std::string className() const override { return "NSXMLParser"; }

  struct State;

 private:
  Bytes data_;
  std::weak_ptr<XMLParserDelegate> delegate_;
  bool namespaces_ = false;
  bool parsed_ = false;
  bool aborted_ = false;
  ErrorRef error_;
  friend struct State;
};

}  // namespace ns
