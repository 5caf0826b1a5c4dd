// HTML to the small tree the page script turns into its DOM.
#include <gumbo.h>

#include "platform/web/Page.h"

namespace web {

namespace {

constexpr int kMaxDepth = 512;  // deeper markup is cut off rather than overflowing the stack

std::string tagName(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data ? piece.data : "", piece.length);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

ns::Value convert(const GumboNode* node, ParsedDocument& doc, int depth) {
  switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: return ns::Value(node->v.text.text ? node->v.text.text : "");
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& e = node->v.element;
      std::string tag = tagName(e);
      ns::Dictionary attrs;
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        auto a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        attrs.setObject(a->value ? a->value : "", a->name ? a->name : "");
      }
      ns::Array children;
      std::string text;
      if (depth < kMaxDepth)
        for (unsigned i = 0; i < e.children.length; ++i) {
          auto child = static_cast<const GumboNode*>(e.children.data[i]);
          ns::Value v = convert(child, doc, depth + 1);
          if (v.isString()) text += *v.string();
          if (!v.isNil()) children.addObject(v);
        }
      if (tag == "script") {
        std::string type = attrs["type"].str();
        bool runnable = type.empty() || type == "text/javascript" || type == "application/javascript" ||
                        type == "application/x-javascript" || type == "module";
        if (runnable) {
          if (attrs.contains("src"))
            doc.scripts.addObject(ns::Dictionary{{"src", attrs["src"]}});
          else
            doc.scripts.addObject(ns::Dictionary{{"text", text}});
        }
      }
      if (tag == "title" && doc.title.empty()) doc.title = text;
      return ns::Dictionary{{"tag", tag}, {"attrs", attrs}, {"children", children}};
    }
    default: return ns::Value();
  }
}

}  // namespace

ParsedDocument parseHTML(const std::string& html) {
  ParsedDocument doc;
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  if (!out) {
    doc.tree = ns::Dictionary{{"tag", "html"}, {"attrs", ns::Dictionary()}, {"children", ns::Array()}};
    return doc;
  }
  doc.tree = convert(out->root, doc, 0);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return doc;
}

}  // namespace web
