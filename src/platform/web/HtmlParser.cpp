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

#include "platform/web/Page.h"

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

// Elements whose content is text up to their own end tag.
bool holdsRawText(const std::string& tag) {
  return tag == "script" || tag == "style" || tag == "textarea" || tag == "title" || tag == "xmp" || tag == "plaintext" ||
         tag == "iframe" || tag == "noembed" || tag == "noframes";
}

std::size_t findCaseless(const std::string& s, const std::string& what, std::size_t from) {
  auto it = std::search(s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())), s.end(), what.begin(), what.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it == s.end() ? std::string::npos : static_cast<std::size_t>(it - s.begin());
}

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Reads the attributes of the tag whose name ends at i as the HTML tokenizer does, handing each
// to `each(begin, nameEnd, end)` (its value, if any, runs to `end`); returns where the tag ends
// (after its '>', or the end of the markup).
template <class Each>
std::size_t readAttributes(const std::string& html, std::size_t i, Each each) {
  const std::size_t n = html.size();
  while (i < n) {
    char c = html[i];
    if (isTagSpace(c) || c == '/') {
      ++i;
      continue;
    }
    if (c == '>') return i + 1;
    // A name runs to a space, '/', '>' or '=' (one '=' at its start is part of it).
    std::size_t begin = i;
    do ++i;
    while (i < n && !isTagSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=');
    std::size_t nameEnd = i;
    std::size_t j = i;
    while (j < n && isTagSpace(html[j])) ++j;
    if (j < n && html[j] == '=') {
      ++j;
      while (j < n && isTagSpace(html[j])) ++j;
      if (j < n && (html[j] == '"' || html[j] == '\'')) {
        std::size_t close = html.find(html[j], j + 1);
        j = close == std::string::npos ? n : close + 1;
      } else {
        while (j < n && !isTagSpace(html[j]) && html[j] != '>') ++j;
      }
      i = j;
    }
    each(begin, nameEnd, i);
  }
  return n;
}

// Where the markup goes on after a comment that starts at lt, or npos when none starts there.
// The comment ends where the tokenizer ends it: "<!-->" and "<!--->" at once, else at the first
// "-->" or "--!>".
std::size_t afterComment(const std::string& html, std::size_t lt) {
  if (html.compare(lt, 4, "<!--") != 0) return std::string::npos;
  if (html.compare(lt + 4, 1, ">") == 0) return lt + 5;
  if (html.compare(lt + 4, 2, "->") == 0) return lt + 6;
  std::size_t end = html.find("--", lt + 4);
  while (end != std::string::npos) {
    if (html.compare(end + 2, 1, ">") == 0) return end + 3;
    if (html.compare(end + 2, 2, "!>") == 0) return end + 4;
    end = html.find("--", end + 1);
  }
  return html.size();
}

// Inside <svg> and <math> the raw-text tags (style, title ...) are ordinary elements.
bool isForeignRoot(const std::string& tag) { return tag == "svg" || tag == "math"; }

std::string lowercase(const std::string& s, std::size_t begin, std::size_t end) {
  std::string lower = s.substr(begin, end - begin);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The markup with every tag's attributes past the first maxAttributes distinct names left out,
// read the way the HTML tokenizer reads tags, so that the parser never meets more than that in one
// tag. Repeated names are the parser's to drop (the first is kept) unless a tag is cut anyway.
// Later <html> and <body> tags add their attributes to the first one's element, so their names
// are counted together. Markup with no such tag comes back as it is, without a copy; the memory
// used besides is that of maxAttributes names, however many a tag has.
const std::string& capAttributes(const std::string& html, std::size_t maxAttributes, std::string& capped) {
  const std::size_t n = html.size();
  std::unordered_set<std::string> htmlNames, bodyNames, kept;
  std::size_t foreign = 0;  // open <svg> and <math> elements
  std::size_t copied = 0;  // markup before this is in `capped`
  std::size_t i = 0;
  while (i < n) {
    std::size_t lt = html.find('<', i);
    if (lt == std::string::npos || lt + 1 >= n) break;
    i = lt + 1;
    if (std::size_t after = afterComment(html, lt); after != std::string::npos) {
      i = after;
      continue;
    }
    if (html[i] == '!' || html[i] == '?') {  // a declaration or a bogus comment, to its '>'
      std::size_t end = html.find('>', i);
      i = end == std::string::npos ? n : end + 1;
      continue;
    }
    bool closing = html[i] == '/';
    if (closing) ++i;
    if (i >= n || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
    std::size_t nameStart = i;
    while (i < n && !isTagSpace(html[i]) && html[i] != '>' && html[i] != '/') ++i;
    std::string tag = lowercase(html, nameStart, i);
    std::unordered_set<std::string>* merged = closing ? nullptr : tag == "html" ? &htmlNames : tag == "body" ? &bodyNames : nullptr;
    std::size_t room = maxAttributes - (merged ? merged->size() : 0);
    std::size_t count = 0;
    std::size_t tagEnd = readAttributes(html, i, [&](std::size_t, std::size_t, std::size_t) { ++count; });
    if (count > room) {
      // Distinct names in order, up to the cap (names an earlier tag gave the element are left
      // out: the element has them already).
      kept.clear();
      readAttributes(html, i, [&](std::size_t begin, std::size_t nameEnd, std::size_t end) {
        std::string name = lowercase(html, begin, nameEnd);
        if (!(merged && merged->count(name)) && kept.size() < room && kept.insert(name).second) return;
        if (capped.empty()) capped.reserve(n);
        capped.append(html, copied, begin - copied);
        copied = end;
      });
      if (merged) merged->insert(kept.begin(), kept.end());
    } else if (merged) {
      readAttributes(html, i, [&](std::size_t begin, std::size_t nameEnd, std::size_t) {
        merged->insert(lowercase(html, begin, nameEnd));
      });
    }
    i = tagEnd;
    if (isForeignRoot(tag)) {
      if (closing) foreign -= foreign > 0;
      else if (tagEnd < 2 || html[tagEnd - 2] != '/') ++foreign;
      continue;
    }
    if (!closing && foreign == 0 && holdsRawText(tag)) {
      if (tag == "plaintext") break;
      std::size_t end = findCaseless(html, "</" + tag, i);
      i = end == std::string::npos ? n : end;
    }
  }
  if (copied == 0) return html;
  capped.append(html, copied, std::string::npos);
  return capped;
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
  if (html.size() > maxBytes)
    return "document of " + std::to_string(html.size()) + " bytes is larger than " + std::to_string(maxBytes) + " bytes";
  // An upper bound of the nesting the parser would build: open elements are counted until their
  // end tag (an end tag of an element that is not open counts for nothing, as for the parser).
  std::vector<std::string> open;
  std::unordered_map<std::string, int> openCount;
  std::size_t i = 0, n = html.size();
  // Every start tag and every run of text between tags is a node (as an upper bound: the parser
  // joins texts and drops stray tags).
  std::size_t nodes = 0;
  auto tooMany = [&] { return "document has more than " + std::to_string(maxNodes) + " elements and texts"; };
  while (i < n) {
    std::size_t lt = html.find('<', i);
    if (lt > i && ++nodes > maxNodes) return tooMany();
    if (lt == std::string::npos || lt + 1 >= n) break;
    i = lt + 1;
    if (std::size_t after = afterComment(html, lt); after != std::string::npos) {
      i = after;
      continue;
    }
    bool closing = html[i] == '/';
    if (closing) ++i;
    if (i >= n || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
    if (!closing && ++nodes > maxNodes) return tooMany();
    std::size_t nameStart = i;
    while (i < n && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>' && html[i] != '/') ++i;
    std::string tag = lowercase(html, nameStart, i);
    // The rest of the tag, quoted attribute values included.
    char quote = 0;
    while (i < n && (quote || html[i] != '>')) {
      if (quote && html[i] == quote) quote = 0;
      else if (!quote && (html[i] == '"' || html[i] == '\'')) quote = html[i];
      ++i;
    }
    bool selfClosing = i > 0 && i < n && html[i - 1] == '/';
    ++i;
    if (closing) {
      auto it = openCount.find(tag);
      if (it == openCount.end() || it->second == 0) continue;
      while (!open.empty()) {
        std::string top = std::move(open.back());
        open.pop_back();
        --openCount[top];
        if (top == tag) break;
      }
      continue;
    }
    if (holdsRawText(tag) && openCount["svg"] + openCount["math"] == 0) {
      std::size_t end = findCaseless(html, "</" + tag, i);
      if ((end == std::string::npos ? n : end) > i && ++nodes > maxNodes) return tooMany();
      i = end == std::string::npos ? n : end;
      continue;
    }
    if (selfClosing || addsNoNesting(tag)) continue;
    open.push_back(tag);
    ++openCount[tag];
    if (open.size() > static_cast<std::size_t>(maxDepth))
      return "document nests elements deeper than " + std::to_string(maxDepth) + " levels";
  }
  return "";
}

ParsedDocument parseHTML(const std::string& source, std::size_t maxNodes) {
  ParsedDocument doc;
  std::string capped;
  const std::string& html = capAttributes(source, kMaxAttributesPerElement, capped);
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

}  // namespace web
