// The members of a page command the JSON reader refused as a whole (a number out of range, a lone
// surrogate, nesting past the reader's bound, a text cut short or too long to read): each member's
// key and the text of its value as written, without reading the value. So a command that cannot
// be read still names its action, and the parts of it that can be read (the extendInfo of a pay)
// can be read alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

class SJsCommandOutline {
 public:
  struct Member {
    std::string key;          // the key as read; a member whose key cannot be read is left out
    std::string_view value;   // the value's text as written, into the outlined text
    // An object or array the text ends inside: its value runs to the end of the text, and only
    // its own outline (the members it opens with) can be read.
    bool cutShort = false;
  };

  // The members of the object the text opens with (blanks and a UTF-8 byte-order mark before it
  // aside), in order, as far as the text can be followed: the members before the point where it
  // stops making sense are kept, and the object or array the text ends inside, cut short. Nothing
  // when the text opens with no object. Never throws; one pass over the text, at most one byte of
  // memory per byte of it.
  static std::vector<Member> membersOf(std::string_view text);

  // A member's value read as the command reader reads it (readJsCommandJSON); nil when it cannot
  // be read, or is cut short.
  static ns::Value valueOf(const Member& member);

  // The last member named `key` (a repeated key takes its last value, as the reader does), or
  // nothing.
  static const Member* find(const std::vector<Member>& members, std::string_view key);
  // What it finds lives in the list: a list that ends with the call would leave it dangling.
  static const Member* find(std::vector<Member>&& members, std::string_view key) = delete;
};
