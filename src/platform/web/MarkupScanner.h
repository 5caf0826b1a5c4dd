// HTML markup read the way the HTML tokenizer reads it, for the checks made before the parser sees
// a document (its limits, the cap on one element's attributes): start and end tags with their
// names and attributes, the text between them, comments and declarations passed over, and the
// content of a raw-text element (script, style ...) read as one text up to its end tag, except
// inside <svg> and <math>. Every check reads the tokens of this one scanner, so no check can read
// a tag, a comment or a script differently from another or from the parser.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace web {

struct MarkupToken {
  enum class Kind { Text, StartTag, EndTag };
  Kind kind = Kind::Text;
  std::size_t begin = 0;            // the first byte ('<' for a tag)
  std::size_t end = 0;              // after the last byte ('>' for a tag), or the end of the markup
  std::string name;                 // a tag's name, lowercase
  std::size_t attributesBegin = 0;  // where a tag's attributes start (just after its name)
  bool selfClosing = false;         // a start tag that ends in "/>"
  bool rawText = false;             // a start tag whose content follows as one text token
};

class MarkupScanner {
 public:
  explicit MarkupScanner(const std::string& html) : html_(html) {}

  // The next token; false at the end of the markup.
  bool next(MarkupToken& token);

  // Hands each attribute of a tag token to each(begin, nameEnd, end): its name runs from begin to
  // nameEnd, and its value, if any, to end.
  template <class Each>
  void attributes(const MarkupToken& tag, Each each) const {
    std::size_t i = tag.attributesBegin;
    while (readAttribute(i, each)) {
    }
  }

 private:
  // Reads the attribute (or the tag's end) at i: hands an attribute to `each` and answers true,
  // or moves i past the tag's '>' (or to the end) and answers false.
  template <class Each>
  bool readAttribute(std::size_t& i, Each& each) const {
    std::size_t begin = 0, nameEnd = 0;
    if (!nextAttribute(i, begin, nameEnd)) return false;
    each(begin, nameEnd, i);
    return true;
  }
  bool nextAttribute(std::size_t& i, std::size_t& begin, std::size_t& nameEnd) const;
  std::size_t tagEnd(std::size_t attributesBegin) const;
  bool readTag(std::size_t lt, MarkupToken& token) const;
  void enter(MarkupToken& tag);
  bool text(std::size_t begin, std::size_t end, MarkupToken& token);

  const std::string& html_;
  std::size_t at_ = 0;
  std::size_t rawTextEnd_ = std::string::npos;  // where the pending raw text ends, if one is pending
  std::size_t foreign_ = 0;                      // open <svg> and <math> elements
  std::optional<MarkupToken> pendingTag_;        // a tag read while ending the text before it
};

// Elements whose content is text up to their own end tag.
bool holdsRawText(const std::string& tag);

}  // namespace web
