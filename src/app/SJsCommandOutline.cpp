#include "app/SJsCommandOutline.h"

#include "app/SJsCommandJSON.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Follows a text one value at a time, never reading one; every step stays inside the text.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  void skip() { ++at_; }
  void skipBlanks() {
    while (!atEnd() && isBlank(peek())) ++at_;
  }
  void skipByteOrderMark() {
    if (text_.substr(at_, 3) == "\xEF\xBB\xBF") at_ += 3;
  }

  // The text of the value that starts here, up to its end; empty when it has no end in the text,
  // but for an object or array the text ends inside (`cut`), which runs to the end of the text.
  std::string_view value(bool& cut) {
    const std::size_t start = at_;
    cut = false;
    if (atEnd()) return {};
    const char c = peek();
    bool ended = false;
    if (c == '"') {
      ended = skipString();
    } else if (c == '{' || c == '[') {
      const Container end = skipContainer();
      ended = end == Container::Closed;
      if (end == Container::TextEnded) {
        cut = true;
        return text_.substr(start);
      }
    } else {
      // A number or a word: it runs to the next delimiter, which must be there (a text cut short
      // could have cut the number).
      while (!atEnd() && !isBlank(peek()) && peek() != ',' && peek() != '}' && peek() != ']') ++at_;
      ended = at_ > start && !atEnd();
    }
    if (!ended) return {};
    return text_.substr(start, at_ - start);
  }

 private:
  // From an opening quote past its closing one; false when the text ends first.
  bool skipString() {
    ++at_;
    while (!atEnd()) {
      const char c = peek();
      if (c == '\\') {
        at_ += 2;
        continue;
      }
      ++at_;
      if (c == '"') return true;
    }
    at_ = text_.size();
    return false;
  }

  enum class Container { Closed, TextEnded, Broken };

  // From an opening bracket past its matching one; the text may end first, or a bracket close
  // another kind. The brackets still open are kept in a text, not on the call stack.
  Container skipContainer() {
    std::string closers;
    while (!atEnd()) {
      const char c = peek();
      if (c == '"') {
        if (!skipString()) return Container::TextEnded;
        continue;
      }
      ++at_;
      if (c == '{') {
        closers.push_back('}');
      } else if (c == '[') {
        closers.push_back(']');
      } else if (c == '}' || c == ']') {
        if (closers.empty() || closers.back() != c) return Container::Broken;
        closers.pop_back();
        if (closers.empty()) return Container::Closed;
      }
    }
    return Container::TextEnded;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A key's text as the reader reads it (escapes and all), or nothing.
std::optional<std::string> keyOf(std::string_view written) {
  ns::Value key = readJsCommandJSON(written, ns::NSJSONReadingFragmentsAllowed);
  if (const std::string* text = key.string()) return *text;
  return std::nullopt;
}

}  // namespace

std::vector<SJsCommandOutline::Member> SJsCommandOutline::membersOf(std::string_view text) {
  std::vector<Member> members;
  Cursor cursor(text);
  cursor.skipByteOrderMark();
  cursor.skipBlanks();
  if (cursor.atEnd() || cursor.peek() != '{') return members;
  cursor.skip();
  for (;;) {
    cursor.skipBlanks();
    if (cursor.atEnd() || cursor.peek() != '"') return members;
    bool cut = false;
    const std::string_view writtenKey = cursor.value(cut);
    if (writtenKey.empty()) return members;
    cursor.skipBlanks();
    if (cursor.atEnd() || cursor.peek() != ':') return members;
    cursor.skip();
    cursor.skipBlanks();
    const std::string_view value = cursor.value(cut);
    if (value.empty()) return members;
    if (auto key = keyOf(writtenKey)) members.push_back({std::move(*key), value, cut});
    if (cut) return members;
    cursor.skipBlanks();
    if (cursor.atEnd() || cursor.peek() != ',') return members;
    cursor.skip();
  }
}

ns::Value SJsCommandOutline::valueOf(const Member& member) {
  if (member.cutShort) return ns::Value();
  return readJsCommandJSON(member.value, ns::NSJSONReadingFragmentsAllowed);
}

const SJsCommandOutline::Member* SJsCommandOutline::find(const std::vector<Member>& members, std::string_view key) {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &*it;
  return nullptr;
}
