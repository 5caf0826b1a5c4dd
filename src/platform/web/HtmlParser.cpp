// HTML to the flat node list the page script builds its DOM from, and the check that refuses a
// document too large, too deeply nested (the parser's time grows with the square of the nesting)
// or of too many nodes (each costs far more memory parsed than as markup) before the parser sees it;
// the budget of the parser's own memory, which repairing misnested markup can multiply; and the
// cap on one element's attributes, since the parser looks for a repeated name among all the names
// before it (its time grows with the square of the attributes).
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/web/MarkupScanner.h"
#include "platform/web/HtmlParser.h"

namespace web {

namespace {

// Far more than any real element carries; few enough that the parser's search for a repeated
// name stays a small part of a document's parse.
constexpr std::size_t kMaxAttributesPerElement = 256;

std::string tagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data ? piece.data : "", piece.length);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string textOf(const GumboElement& e) {
  std::string text;
  for (unsigned i = 0; i < e.children.length; ++i) {
    auto child = static_cast<const GumboNode*>(e.children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA)
      text += child->v.text.text ? child->v.text.text : "";
  }
  return text;
}

bool isRunnableScript(const ns::Dictionary& attrs) {
  std::string type = attrs["type"].str();
  return type.empty() || type == "text/javascript" || type == "application/javascript" || type == "application/x-javascript" ||
         type == "module";
}

// Elements that never hold children, and those the parser closes by itself when a sibling
// starts: neither adds to the nesting.
bool addsNoNesting(const std::string& tag) {
  static const char* kTags[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                                "track", "wbr", "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "tbody",
                                "thead", "tfoot", "colgroup", "rb", "rt", "rp", "rtc", "frame", "keygen"};
  for (const char* t : kTags)
    if (tag == t) return true;
  return false;
}

// The markup with every tag's attributes past the first maxAttributes distinct names left out,
// so that the parser never meets more than that in one tag. Repeated names are the parser's to
// drop (the first is kept) unless a tag is cut anyway. Later <html> and <body> tags add their
// attributes to the first one's element, so their names are counted together. Markup with no
// such tag comes back as it is, without a copy; the memory used besides is that of maxAttributes
// names, however many a tag has.
class AttributeCap {
 public:
  AttributeCap(const std::string& html, std::size_t maxAttributes, std::string& capped)
      : html_(html), max_(maxAttributes), capped_(capped) {}

  void take(const MarkupScanner& scanner, const MarkupToken& token) {
    if (token.kind == MarkupToken::Kind::Text) return;
    bool closing = token.kind == MarkupToken::Kind::EndTag;
    std::unordered_set<std::string>* merged =
        closing ? nullptr : token.name == "html" ? &htmlNames_ : token.name == "body" ? &bodyNames_ : nullptr;
    std::size_t room = max_ - (merged ? merged->size() : 0);
    std::size_t count = 0;
    scanner.attributes(token, [&](std::size_t, std::size_t, std::size_t) { ++count; });
    if (count > room) {
      // Distinct names in order, up to the cap (names an earlier tag gave the element are left
      // out: the element has them already).
      kept_.clear();
      scanner.attributes(token, [&](std::size_t begin, std::size_t nameEnd, std::size_t end) {
        std::string name = lowercase(begin, nameEnd);
        if (!(merged && merged->count(name)) && kept_.size() < room && kept_.insert(name).second) return;
        if (capped_.empty()) capped_.reserve(html_.size());
        capped_.append(html_, copied_, begin - copied_);
        copied_ = end;
      });
      if (merged) merged->insert(kept_.begin(), kept_.end());
    } else if (merged) {
      scanner.attributes(token, [&](std::size_t begin, std::size_t nameEnd, std::size_t) {
        merged->insert(lowercase(begin, nameEnd));
      });
    }
  }

  const std::string& markup() {
    if (copied_ == 0) return html_;
    capped_.append(html_, copied_, std::string::npos);
    copied_ = 0;
    return capped_;
  }

 private:
  std::string lowercase(std::size_t begin, std::size_t end) const {
    std::string lower = html_.substr(begin, end - begin);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }

  const std::string& html_;
  std::size_t max_;
  std::string& capped_;
  std::unordered_set<std::string> htmlNames_, bodyNames_, kept_;
  std::size_t copied_ = 0;  // markup before this is in capped_
};

// The limits a document must keep before it is parsed, fed the scanner's tokens: at most
// maxNodes elements and texts, nesting no deeper than maxDepth.
class DocumentLimits {
 public:
  DocumentLimits(int maxDepth, std::size_t maxNodes) : maxDepth_(maxDepth), maxNodes_(maxNodes) {}

  // Why the markup so far is refused, or "".
  std::string take(const MarkupToken& token) {
    // Every start tag and every text between tags is a node (as an upper bound: the parser joins
    // texts and drops stray tags).
    if (token.kind != MarkupToken::Kind::EndTag && ++nodes_ > maxNodes_)
      return "document has more than " + std::to_string(maxNodes_) + " elements and texts";
    if (token.kind == MarkupToken::Kind::Text) return "";
    // An upper bound of the nesting the parser would build: open elements are counted until their
    // end tag (an end tag of an element that is not open counts for nothing, as for the parser).
    if (token.kind == MarkupToken::Kind::EndTag) {
      auto it = openCount_.find(token.name);
      if (it == openCount_.end() || it->second == 0) return "";
      while (!open_.empty()) {
        std::string top = std::move(open_.back());
        open_.pop_back();
        --openCount_[top];
        if (top == token.name) break;
      }
      return "";
    }
    if (token.rawText || token.selfClosing || addsNoNesting(token.name)) return "";
    open_.push_back(token.name);
    ++openCount_[token.name];
    if (open_.size() > static_cast<std::size_t>(maxDepth_))
      return "document nests elements deeper than " + std::to_string(maxDepth_) + " levels";
    return "";
  }

 private:
  int maxDepth_;
  std::size_t maxNodes_;
  std::size_t nodes_ = 0;
  std::vector<std::string> open_;
  std::unordered_map<std::string, int> openCount_;
};

std::string sizeRefusal(const std::string& html, std::size_t maxBytes) {
  if (html.size() <= maxBytes) return "";
  return "document of " + std::to_string(html.size()) + " bytes is larger than " + std::to_string(maxBytes) + " bytes";
}

const std::string& capAttributes(const std::string& html, std::size_t maxAttributes, std::string& capped) {
  AttributeCap cap(html, maxAttributes, capped);
  MarkupScanner scanner(html);
  MarkupToken token;
  while (scanner.next(token)) cap.take(scanner, token);
  return cap.markup();
}

// Everything the parser holds, counted against a budget. The parser never checks an allocation,
// so when the budget is spent (or malloc fails) the allocator jumps back to where the parse began
// and the arena frees every block at once. That jump crosses only the parser's C frames and
// these two functions, which hold nothing with a destructor; so nothing is skipped that had to
// run. The arena alone frees the parser's memory, on both paths: its blocks are linked so that
// one the parser gives back is freed at once and the rest when the arena goes.
struct ParserArena {
  struct alignas(alignof(std::max_align_t)) Block {
    Block* prev;
    Block* next;
    std::size_t size;
  };
  Block* blocks = nullptr;
  std::size_t held = 0;  // bytes of the blocks, their headers included
  std::size_t budget = 0;
  std::jmp_buf stop;

  ParserArena() = default;
  ParserArena(const ParserArena&) = delete;
  ParserArena& operator=(const ParserArena&) = delete;
  ~ParserArena() {
    while (blocks) {
      Block* next = blocks->next;
      std::free(blocks);
      blocks = next;
    }
  }

  static void* allocate(void* userdata, std::size_t size) {
    auto* arena = static_cast<ParserArena*>(userdata);
    std::size_t total = sizeof(Block) + size;
    if (size > arena->budget || total > arena->budget - arena->held) std::longjmp(arena->stop, 1);
    auto* block = static_cast<Block*>(std::malloc(total));
    if (!block) std::longjmp(arena->stop, 1);
    *block = Block{nullptr, arena->blocks, total};
    if (arena->blocks) arena->blocks->prev = block;
    arena->blocks = block;
    arena->held += total;
    return block + 1;
  }

  static void deallocate(void* userdata, void* ptr) {
    if (!ptr) return;
    auto* arena = static_cast<ParserArena*>(userdata);
    Block* block = static_cast<Block*>(ptr) - 1;
    if (block->prev) block->prev->next = block->next;
    else arena->blocks = block->next;
    if (block->next) block->next->prev = block->prev;
    arena->held -= block->size;
    std::free(block);
  }
};

// The parse itself, alone in its frame so the jump back lands where no local can be stale:
// nullptr when the budget was spent.
GumboOutput* parseWithin(ParserArena& arena, const GumboOptions& options, const char* html, std::size_t size) {
  if (setjmp(arena.stop) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html, size);
}

}  // namespace

std::size_t parserBudget(std::size_t documentBytes) { return (64u << 20) + 4 * documentBytes; }

std::string documentRefusal(const std::string& html, std::size_t maxBytes, int maxDepth, std::size_t maxNodes) {
  if (std::string why = sizeRefusal(html, maxBytes); !why.empty()) return why;
  DocumentLimits limits(maxDepth, maxNodes);
  MarkupScanner scanner(html);
  MarkupToken token;
  while (scanner.next(token))
    if (std::string why = limits.take(token); !why.empty()) return why;
  return "";
}

namespace {

ParsedDocument parseMarkup(const std::string& html, std::size_t maxNodes) {
  ParsedDocument doc;
  ParserArena arena;
  arena.budget = parserBudget(html.size());
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ParserArena::allocate;
  options.deallocator = &ParserArena::deallocate;
  options.userdata = &arena;
  options.max_errors = 0;  // the parse errors are of no use here, and a page can make one per byte
  GumboOutput* out = parseWithin(arena, options, html.data(), html.size());
  if (!out) {
    doc.refusal = "document needs more than " + std::to_string(arena.budget) + " bytes to parse";
    return doc;
  }
  // Walked with a stack of its own, so no nesting depth can exhaust the thread's.
  struct Pending {
    const GumboNode* node;
    long parent;
  };
  std::vector<Pending> stack;
  // The root element's children are the document's, as the page script has always seen them.
  const GumboElement& root = out->root->v.element;
  for (unsigned i = root.children.length; i-- > 0;) stack.push_back({static_cast<const GumboNode*>(root.children.data[i]), -1});
  while (!stack.empty() && doc.nodes.count() < maxNodes) {
    Pending p = stack.back();
    stack.pop_back();
    const GumboNode* node = p.node;
    long index = static_cast<long>(doc.nodes.count());
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        doc.nodes.addObject(ns::Dictionary{{"p", p.parent}, {"text", node->v.text.text ? node->v.text.text : ""}});
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& e = node->v.element;
        std::string tag = tagName(e);
        ns::Dictionary attrs;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
          auto a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
          attrs.setObject(a->value ? a->value : "", a->name ? a->name : "");
        }
        if (tag == "script" && isRunnableScript(attrs)) {
          if (attrs.contains("src"))
            doc.scripts.addObject(ns::Dictionary{{"src", attrs["src"]}});
          else
            doc.scripts.addObject(ns::Dictionary{{"text", textOf(e)}});
        }
        if (tag == "title" && doc.title.empty()) doc.title = textOf(e);
        doc.nodes.addObject(ns::Dictionary{{"p", p.parent}, {"tag", tag}, {"attrs", attrs}});
        for (unsigned i = e.children.length; i-- > 0;) stack.push_back({static_cast<const GumboNode*>(e.children.data[i]), index});
        break;
      }
      default: break;
    }
  }
  return doc;  // the arena frees the parser's output
}

}  // namespace

ParsedDocument parseHTML(const std::string& source, std::size_t maxNodes) {
  std::string capped;
  return parseMarkup(capAttributes(source, kMaxAttributesPerElement, capped), maxNodes);
}

ParsedDocument checkAndParseHTML(const std::string& source, std::size_t maxBytes, int maxDepth, std::size_t maxNodes) {
  ParsedDocument refused;
  refused.refusal = sizeRefusal(source, maxBytes);
  if (!refused.refusal.empty()) return refused;
  // One reading of the markup serves both checks.
  DocumentLimits limits(maxDepth, maxNodes);
  std::string capped;
  AttributeCap cap(source, kMaxAttributesPerElement, capped);
  MarkupScanner scanner(source);
  MarkupToken token;
  while (scanner.next(token)) {
    refused.refusal = limits.take(token);
    if (!refused.refusal.empty()) return refused;
    cap.take(scanner, token);
  }
  return parseMarkup(cap.markup(), maxNodes);
}

}  // namespace web
