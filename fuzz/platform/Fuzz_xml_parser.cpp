// XML documents through the event reader, with and without namespaces, to a delegate that counts
// what it is handed: whatever the document declares or repeats (DTD defaults, namespace names,
// entities), that stays within the reader's limit for the document's length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/xml/XMLParser.h"

namespace {

struct Counting : ns::XMLParserDelegate {
  std::size_t handed = 0;
  void parserDidStartElement(ns::XMLParser&, const std::string& name, const std::string& uri, const std::string& qname,
                             const ns::Dictionary& attributes) override {
    handed += name.size() + uri.size() + qname.size();
    for (const auto& [key, value] : attributes) handed += key.str().size() + value.str().size();
  }
  void parserDidEndElement(ns::XMLParser&, const std::string& name, const std::string& uri,
                           const std::string& qname) override {
    handed += name.size() + uri.size() + qname.size();
  }
  void parserFoundCharacters(ns::XMLParser&, const std::string& text) override { handed += text.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t limit = std::max(ns::kXMLParserHandedFloor, size * ns::kXMLParserHandedPerDocumentByte);
  for (bool namespaces : {false, true}) {
    auto parser = std::make_shared<ns::XMLParser>(ns::Bytes(data, data + size));
    auto delegate = std::make_shared<Counting>();
    parser->setDelegate(delegate);
    parser->setShouldProcessNamespaces(namespaces);
    parser->parse();
    if (delegate->handed > limit) __builtin_trap();
  }
  return 0;
}
