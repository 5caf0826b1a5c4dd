// HTML through the depth, size and node-count check and, when accepted, the parser (within its
// memory budget) into the page's node list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/web/HtmlParser.h"
#include "platform/web/Page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string html(reinterpret_cast<const char*>(data), size);
  web::ContentLimits limits;
  if (!web::documentRefusal(html, limits.documentBytes, limits.documentDepth, limits.documentNodes).empty()) return 0;
  web::ParsedDocument doc = web::parseHTML(html, limits.documentNodes);
  if (doc.nodes.count() > limits.documentNodes) __builtin_trap();
  // A parse given up at the parser's budget leaves nothing behind.
  if (!doc.refusal.empty() && (doc.nodes.count() || doc.scripts.count())) __builtin_trap();
  // Every node names a parent that comes before it.
  long index = 0;
  for (auto& node : doc.nodes) {
    long parent = node["p"].number() ? node["p"].number()->longLongValue() : -2;
    if (parent < -1 || parent >= index) __builtin_trap();
    ++index;
  }
  return 0;
}
