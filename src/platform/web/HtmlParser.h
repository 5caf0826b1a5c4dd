// The HTML parser: a document read into the flat node list the page script builds its DOM from,
// and the checks that refuse a document too costly to parse before the parser sees it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/Value.h"

namespace web {

// The parsed document as the page script builds its DOM from it: nodes in document order, each
// naming its parent's index ("p", -1 for the document), elements as {"p", "tag", "attrs"}, text
// as {"p", "text"}; and the scripts in document order.
struct ParsedDocument {
  ns::Array nodes;
  ns::Array scripts;  // {"src"} or {"text"}
  std::string title;
  std::string refusal;  // why the parse was given up (it needed more than parserBudget), or ""
};
// At most maxNodes nodes are kept (the parser may make more than the markup names, repairing it).
ParsedDocument parseHTML(const std::string& html, std::size_t maxNodes);
// The memory the parser may hold for a document of the given size: a document within the other
// limits fits it with room to spare; one whose repair multiplies its elements does not.
std::size_t parserBudget(std::size_t documentBytes);
// Why a document is refused before parsing (larger than maxBytes, nesting elements deeper than
// maxDepth, more than maxNodes elements and texts), or "" when it is accepted.
std::string documentRefusal(const std::string& html, std::size_t maxBytes, int maxDepth, std::size_t maxNodes);
// documentRefusal's checks, then parseHTML's parse, the markup read once for both checks made
// before the parse: a document refused by them has only its refusal.
ParsedDocument checkAndParseHTML(const std::string& html, std::size_t maxBytes, int maxDepth, std::size_t maxNodes);

}  // namespace web
