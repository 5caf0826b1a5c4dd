// Stored property lists that hold, beside a member every writer writes ("kept": "before"), one
// member no writer makes: a null (in the dictionary, in an array, deeper), arrays nested one past
// the writers' limit, a keyed-archive reference (a UID) nested one past it, and a shared array that
// fits where it is first met but not at its second, deeper place. A store reading one whole would
// fail every later save, so each must read as unreadable. Binary, as only that form can say them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyListCodec.h"
#include "support/platform/HandMadePlist.h"

namespace unwritable {

struct StoredFile {
  const char* name;
  ns::Bytes bytes;
};

// Where a store's file keeps the dictionary of members: `hold` makes the file's root around it
// (answering the root's index), and the dictionary sits `depth` containers deep.
struct Place {
  std::function<std::uint64_t(testing::HandMadePlist&, std::uint64_t dictionary)> hold =
      [](testing::HandMadePlist&, std::uint64_t dictionary) { return dictionary; };
  int depth = 0;
};

// Arrays nested `levels` deep around `innermost` (answering the outermost).
inline std::uint64_t nested(testing::HandMadePlist& p, std::uint64_t innermost, int levels) {
  for (int i = 0; i < levels; ++i) innermost = p.add(testing::HandMadePlist::array({innermost}));
  return innermost;
}

// {"kept": "before", and the members `add` makes}, held as the place says.
inline ns::Bytes membersAt(const Place& place,
                           const std::function<std::vector<std::pair<std::uint64_t, std::uint64_t>>(testing::HandMadePlist&)>& add) {
  testing::HandMadePlist p;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> members{{p.text("kept"), p.text("before")}};
  for (const auto& member : add(p)) members.push_back(member);
  return p.file(place.hold(p, p.add(testing::HandMadePlist::dict(members))));
}

// The writers refuse an array or dictionary nested kMaxDepth deep (the root is at depth 0).
inline std::vector<StoredFile> propertyListsWithUnwritableMembers(const Place& place = {}) {
  using testing::HandMadePlist;
  using Members = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Levels of arrays around a member so that what they hold sits at depth kMaxDepth.
  const int pastTheLimit = ns::plist::kMaxDepth - place.depth - 1;
  return {
      {"a null member", membersAt(place, [](HandMadePlist& p) { return Members{{p.text("junk"), p.add(HandMadePlist::null())}}; })},
      {"a null in an array",
       membersAt(place,
                 [](HandMadePlist& p) {
                   auto list = p.add(HandMadePlist::array({p.add(HandMadePlist::integer(1)), p.add(HandMadePlist::null())}));
                   return Members{{p.text("list"), list}};
                 })},
      {"a null nested in dictionaries and arrays",
       membersAt(place,
                 [](HandMadePlist& p) {
                   auto inner = p.add(HandMadePlist::dict({{p.text("c"), p.add(HandMadePlist::null())}}));
                   auto outer = p.add(HandMadePlist::dict({{p.text("b"), p.add(HandMadePlist::array({inner}))}}));
                   return Members{{p.text("outer"), outer}};
                 })},
      {"arrays nested one past the limit",
       membersAt(place,
                 [&](HandMadePlist& p) {
                   return Members{{p.text("deep"), nested(p, p.add(HandMadePlist::array({})), pastTheLimit)}};
                 })},
      {"a keyed-archive reference nested one past the limit",
       membersAt(place,
                 [&](HandMadePlist& p) { return Members{{p.text("deep"), nested(p, p.add(HandMadePlist::uid(1)), pastTheLimit)}}; })},
      // Read without copying, the shared array is decoded once: its 300 levels fit below the
      // dictionary, not below 250 arrays more.
      {"a shared array that fits at its first place and not at its second",
       membersAt(place,
                 [](HandMadePlist& p) {
                   auto shared = nested(p, p.add(HandMadePlist::array({})), 299);
                   return Members{{p.text("shallow"), shared}, {p.text("deep"), nested(p, shared, 250)}};
                 })},
  };
}

// {"kept": "before", "big": [D, D]}, held as the place says: one data object of nearly 32 MB at two
// places. Read, it makes just under the 64 MB of data a property list may hold (with a store's few
// keys beside it); written again, both places are written out, and the file would be longer than
// the 64 MB a file reader takes.
inline ns::Bytes sharedDataPastTheFileLimit(const Place& place = {}) {
  using testing::HandMadePlist;
  return membersAt(place, [](HandMadePlist& p) {
    auto data = p.add(HandMadePlist::data(ns::kMaximumFileReadLength / 2 - 32, 0x5A));
    return std::vector<std::pair<std::uint64_t, std::uint64_t>>{{p.text("big"), p.add(HandMadePlist::array({data, data}))}};
  });
}

// The deepest nesting the writers take, beside "kept": read, and written back.
inline ns::Bytes propertyListNestedToTheLimit() {
  using testing::HandMadePlist;
  return membersAt({}, [](HandMadePlist& p) {
    return std::vector<std::pair<std::uint64_t, std::uint64_t>>{
        {p.text("deep"), nested(p, p.add(HandMadePlist::uid(1)), ns::plist::kMaxDepth - 2)}};
  });
}

}  // namespace unwritable
