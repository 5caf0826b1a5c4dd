#include "platform/web/MarkupScanner.h"

#include <algorithm>
#include <cctype>

namespace web {

namespace {

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool isForeignRoot(const std::string& tag) { return tag == "svg" || tag == "math"; }

std::size_t findCaseless(const std::string& s, const std::string& what, std::size_t from) {
  auto it = std::search(s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())), s.end(), what.begin(),
                        what.end(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it == s.end() ? std::string::npos : static_cast<std::size_t>(it - s.begin());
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

// Where the markup goes on after a declaration or a bogus comment ("<!x", "<?x") at lt, its '>'
// included, or npos when none starts there.
std::size_t afterDeclaration(const std::string& html, std::size_t lt) {
  if (lt + 1 >= html.size() || (html[lt + 1] != '!' && html[lt + 1] != '?')) return std::string::npos;
  std::size_t end = html.find('>', lt + 2);
  return end == std::string::npos ? html.size() : end + 1;
}

}  // namespace

bool holdsRawText(const std::string& tag) {
  return tag == "script" || tag == "style" || tag == "textarea" || tag == "title" || tag == "xmp" ||
         tag == "plaintext" || tag == "iframe" || tag == "noembed" || tag == "noframes";
}

bool MarkupScanner::nextAttribute(std::size_t& i, std::size_t& begin, std::size_t& nameEnd) const {
  const std::size_t n = html_.size();
  while (i < n) {
    char c = html_[i];
    if (isTagSpace(c) || c == '/') {
      ++i;
      continue;
    }
    if (c == '>') {
      ++i;
      return false;
    }
    // A name runs to a space, '/', '>' or '=' (one '=' at its start is part of it); quotes in a
    // name are part of it.
    begin = i;
    do ++i;
    while (i < n && !isTagSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' && html_[i] != '=');
    nameEnd = i;
    std::size_t j = i;
    while (j < n && isTagSpace(html_[j])) ++j;
    if (j < n && html_[j] == '=') {
      ++j;
      while (j < n && isTagSpace(html_[j])) ++j;
      if (j < n && (html_[j] == '"' || html_[j] == '\'')) {
        std::size_t close = html_.find(html_[j], j + 1);
        j = close == std::string::npos ? n : close + 1;
      } else {
        while (j < n && !isTagSpace(html_[j]) && html_[j] != '>') ++j;
      }
      i = j;
    }
    return true;
  }
  return false;
}

std::size_t MarkupScanner::tagEnd(std::size_t attributesBegin) const {
  std::size_t i = attributesBegin, begin = 0, nameEnd = 0;
  while (nextAttribute(i, begin, nameEnd)) {
  }
  return i;
}

// A tag at lt ("<name" or "</name", the name starting with a letter), or false when none is there.
bool MarkupScanner::readTag(std::size_t lt, MarkupToken& token) const {
  const std::size_t n = html_.size();
  std::size_t i = lt + 1;
  bool closing = i < n && html_[i] == '/';
  if (closing) ++i;
  if (i >= n || !std::isalpha(static_cast<unsigned char>(html_[i]))) return false;
  std::size_t nameStart = i;
  while (i < n && !isTagSpace(html_[i]) && html_[i] != '>' && html_[i] != '/') ++i;
  token = MarkupToken{};
  token.kind = closing ? MarkupToken::Kind::EndTag : MarkupToken::Kind::StartTag;
  token.begin = lt;
  token.name = html_.substr(nameStart, i - nameStart);
  for (auto& c : token.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  token.attributesBegin = i;
  token.end = tagEnd(i);
  token.selfClosing = !closing && token.end >= 2 && html_[token.end - 1] == '>' && html_[token.end - 2] == '/';
  return true;
}

// Moves past a tag: into or out of foreign content, and into the raw text a start tag opens.
void MarkupScanner::enter(MarkupToken& tag) {
  at_ = tag.end;
  bool closing = tag.kind == MarkupToken::Kind::EndTag;
  if (isForeignRoot(tag.name)) {
    if (closing) foreign_ -= foreign_ > 0;
    else if (!tag.selfClosing) ++foreign_;
  } else if (!closing && foreign_ == 0 && holdsRawText(tag.name)) {
    // The tokenizer never leaves plain text; the others end at their own end tag.
    std::size_t end = tag.name == "plaintext" ? std::string::npos : findCaseless(html_, "</" + tag.name, at_);
    rawTextEnd_ = end == std::string::npos ? html_.size() : end;
    tag.rawText = true;
  }
}

bool MarkupScanner::text(std::size_t begin, std::size_t end, MarkupToken& token) {
  token = MarkupToken{};
  token.begin = begin;
  token.end = at_ = end;
  return true;
}

bool MarkupScanner::next(MarkupToken& token) {
  const std::size_t n = html_.size();
  if (pendingTag_) {
    token = std::move(*pendingTag_);
    pendingTag_.reset();
    enter(token);
    return true;
  }
  if (rawTextEnd_ != std::string::npos) {
    std::size_t end = rawTextEnd_;
    rawTextEnd_ = std::string::npos;
    if (end > at_) return text(at_, end, token);
  }
  std::size_t textBegin = at_;
  std::size_t from = at_;
  while (from < n) {
    std::size_t lt = html_.find('<', from);
    if (lt == std::string::npos || lt + 1 >= n) break;
    std::size_t after = afterComment(html_, lt);
    if (after == std::string::npos) after = afterDeclaration(html_, lt);
    if (after != std::string::npos) {
      // A comment or declaration ends the text before it and is passed over.
      if (lt > textBegin) return text(textBegin, lt, token);
      textBegin = from = at_ = after;
      continue;
    }
    MarkupToken tag;
    if (!readTag(lt, tag)) {
      from = lt + 1;  // a '<' that starts nothing is text
      continue;
    }
    if (lt > textBegin) {
      // The text before the tag goes first.
      pendingTag_ = std::move(tag);
      return text(textBegin, lt, token);
    }
    token = std::move(tag);
    enter(token);
    return true;
  }
  if (n > textBegin) return text(textBegin, n, token);
  at_ = n;
  return false;
}

}  // namespace web
