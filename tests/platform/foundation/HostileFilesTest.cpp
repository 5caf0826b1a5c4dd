// Hostile property lists and archives, one row each: small files whose objects refer many times
// to one large object, fans that double at every level, cycles and lengths beyond the file.
// Each is refused or decoded within its budget (the memory it makes stays a small multiple of
// the file), and never crashes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "support/platform/ProcessReadings.h"

using ns::Bytes;
using ns::Value;

namespace {

// The most the process has held since the last call (the kernel's high-water mark, reset here).
long peakResidentMBSinceLastCall() {
  std::string line;
  long kb = -1;
  for (std::ifstream status("/proc/self/status"); std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) kb = std::stol(line.substr(6));
  std::ofstream("/proc/self/clear_refs") << "5";
  return kb / 1024;
}

// A binary property list written by hand, object by object, so that it can say what no writer
// would: many references to one object, references in cycles, lengths beyond the file.
class HandMadePlist {
 public:
  // Adds an object's encoding; answers its index.
  std::uint64_t add(Bytes encoded) {
    objects_.push_back(std::move(encoded));
    return objects_.size() - 1;
  }
  static Bytes data(std::size_t length, std::uint8_t fill) {
    Bytes b = marker(0x40, length);
    b.insert(b.end(), length, fill);
    return b;
  }
  static Bytes ascii(const std::string& s) {
    Bytes b = marker(0x50, s.size());
    b.insert(b.end(), s.begin(), s.end());
    return b;
  }
  static Bytes uid(std::uint32_t v) { return {0x83, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
  static Bytes array(const std::vector<std::uint64_t>& refs) {
    Bytes b = marker(0xA0, refs.size());
    for (auto r : refs) put(b, r, kRef);
    return b;
  }
  static Bytes dict(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries) {
    Bytes b = marker(0xD0, entries.size());
    for (auto& e : entries) put(b, e.first, kRef);
    for (auto& e : entries) put(b, e.second, kRef);
    return b;
  }
  // A data object that says it is longer than the file.
  static Bytes overlong() { return {0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }

  Bytes file(std::uint64_t top) const {
    Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (auto& o : objects_) {
      offsets.push_back(out.size());
      out.insert(out.end(), o.begin(), o.end());
    }
    std::uint64_t table = out.size();
    for (auto o : offsets) put(out, o, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);
    out.push_back(kRef);
    put(out, objects_.size(), 8);
    put(out, top, 8);
    put(out, table, 8);
    return out;
  }

 private:
  static constexpr unsigned kRef = 4;
  static void put(Bytes& b, std::uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  static Bytes marker(std::uint8_t kind, std::size_t count) {
    if (count < 15) return {static_cast<std::uint8_t>(kind | count)};
    Bytes b{static_cast<std::uint8_t>(kind | 0x0F), 0x12};
    put(b, count, 4);
    return b;
  }
  std::vector<Bytes> objects_;
};

// 4,000 references to one 256 KB object (about 0.27 MB of file).
Bytes manyReferences(const Bytes& shared) {
  HandMadePlist p;
  auto one = p.add(shared);
  auto top = p.add(HandMadePlist::array(std::vector<std::uint64_t>(4000, one)));
  return p.file(top);
}

// Arrays that each refer twice to the next, 60 levels deep: 2^60 paths to the bottom.
Bytes doublingFan() {
  HandMadePlist p;
  auto below = p.add(HandMadePlist::ascii("bottom"));
  for (int i = 0; i < 60; ++i) below = p.add(HandMadePlist::array({below, below}));
  return p.file(below);
}

Bytes cycle() {
  HandMadePlist p;
  p.add(HandMadePlist::array({0}));
  return p.file(0);
}

Bytes overlongData() {
  HandMadePlist p;
  auto d = p.add(HandMadePlist::overlong());
  return p.file(p.add(HandMadePlist::array({d, d})));
}

// A keyed archive of an array of 4,000 entries, each its own table entry, all the same 256 KB
// data object of the property list underneath.
Bytes archiveOfSharedData() {
  HandMadePlist p;
  auto big = p.add(HandMadePlist::data(256 << 10, 0x5A));
  std::vector<std::uint64_t> table{p.add(HandMadePlist::ascii("$null"))};
  auto arrayEntry = table.size();
  table.push_back(0);  // the array, filled in below
  std::vector<std::uint64_t> members;
  for (int i = 0; i < 4000; ++i) {
    members.push_back(p.add(HandMadePlist::uid(static_cast<std::uint32_t>(table.size()))));
    table.push_back(big);
  }
  auto classEntry = table.size();
  table.push_back(p.add(HandMadePlist::dict({{p.add(HandMadePlist::ascii("$classname")), p.add(HandMadePlist::ascii("NSArray"))},
                                             {p.add(HandMadePlist::ascii("$classes")),
                                              p.add(HandMadePlist::array({p.add(HandMadePlist::ascii("NSArray")),
                                                                          p.add(HandMadePlist::ascii("NSObject"))}))}})));
  table[arrayEntry] = p.add(HandMadePlist::dict({{p.add(HandMadePlist::ascii("NS.objects")), p.add(HandMadePlist::array(members))},
                                                 {p.add(HandMadePlist::ascii("$class")),
                                                  p.add(HandMadePlist::uid(static_cast<std::uint32_t>(classEntry)))}}));
  auto objects = p.add(HandMadePlist::array(table));
  auto top = p.add(HandMadePlist::dict({{p.add(HandMadePlist::ascii("root")), p.add(HandMadePlist::uid(static_cast<std::uint32_t>(arrayEntry)))}}));
  auto root = p.add(HandMadePlist::dict({{p.add(HandMadePlist::ascii("$archiver")), p.add(HandMadePlist::ascii("NSKeyedArchiver"))},
                                         {p.add(HandMadePlist::ascii("$version")), p.add(Bytes{0x12, 0x00, 0x01, 0x86, 0xA0})},
                                         {p.add(HandMadePlist::ascii("$top")), top},
                                         {p.add(HandMadePlist::ascii("$objects")), objects}}));
  return p.file(root);
}

struct HostileFile {
  const char* name;
  std::function<Bytes()> make;
  std::function<Value(const Bytes&, ns::ErrorRef*)> read;
  bool refused;
  std::size_t count;  // elements of the decoded top array
};

Value readPlist(const Bytes& b, ns::ErrorRef* e) { return ns::PropertyListSerialization::propertyListWithData(b, ns::NSPropertyListImmutable, nullptr, e); }
Value readMutablePlist(const Bytes& b, ns::ErrorRef* e) {
  return ns::PropertyListSerialization::propertyListWithData(b, ns::NSPropertyListMutableContainersAndLeaves, nullptr, e);
}
Value unarchive(const Bytes& b, ns::ErrorRef* e) { return ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "NSData"}, b, e); }

}  // namespace

TEST(HostileFiles, EachIsRefusedOrDecodedWithinItsBudget) {
  const std::vector<HostileFile> rows = {
      {"4,000 references to 256 KB of data", [] { return manyReferences(HandMadePlist::data(256 << 10, 1)); }, readPlist, false, 4000},
      {"4,000 references to 256 KB of text", [] { return manyReferences(HandMadePlist::ascii(std::string(256 << 10, 'a'))); },
       readPlist, false, 4000},
      {"the same, mutable containers", [] { return manyReferences(HandMadePlist::data(256 << 10, 1)); }, readMutablePlist, false,
       4000},
      {"a fan doubling 60 times", doublingFan, readPlist, false, 2},
      {"a fan doubling 60 times, mutable containers", doublingFan, readMutablePlist, true, 0},
      {"an array inside itself", cycle, readPlist, true, 0},
      {"data longer than the file", overlongData, readPlist, true, 0},
      {"an archive of 4,000 entries of one 256 KB object", archiveOfSharedData, unarchive, false, 4000},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes file = row.make();
    ASSERT_LT(file.size(), 400u << 10);
    long before = testing::residentMB();
    ns::ErrorRef error;
    Value v = row.read(file, &error);
    EXPECT_LT(testing::residentMB() - before, 64) << "decoding made far more than the file holds";
    if (row.refused) {
      EXPECT_TRUE(v.isNil());
      EXPECT_TRUE(error);
    } else {
      ASSERT_TRUE(v.isArray()) << (error ? error->localizedDescription() : "");
      EXPECT_EQ(v.array()->count(), row.count);
    }
  }
}

TEST(HostileFiles, ControlCharactersSurviveTheXMLForm) {
  std::string text = "a\x01" "b\rc\td\ne\x1F\x7F";
  Value doc = ns::Dictionary{{"text", text}};
  Bytes xml = ns::PropertyListSerialization::dataWithPropertyList(doc, ns::NSPropertyListXMLFormat_v1_0);
  std::string written(xml.begin(), xml.end());
  EXPECT_EQ(written.find('\x01'), std::string::npos);
  EXPECT_EQ(written.find('\r'), std::string::npos);
  ns::ErrorRef error;
  EXPECT_TRUE(readPlist(xml, &error).isEqual(doc)) << (error ? error->localizedDescription() : "");
}

// Files of small elements that make more objects than any property list may: each is refused
// once the readers have counted that many, so the memory taken stays a fraction of what the
// whole file would expand to (a 64 MB XML file of <true/> alone is nine million values).
TEST(HostileFiles, AListOfMoreObjectsThanTheLimitIsRefusedOnceCounted) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's shadow of every byte the reader touches (four times the byte) is resident
  // too; a whole expansion would still be many times this.
  constexpr long kHeldMB = 5 * 128;
#else
  constexpr long kHeldMB = 128;
#endif
  auto xmlOf = [](const std::string& open, const std::string& element, const std::string& close) {
    std::string text = "<plist version=\"1.0\">" + open;
    const std::string end = close + "</plist>";
    std::size_t repeats = (ns::kMaximumFileReadLength - text.size() - end.size()) / element.size();
    text.reserve(ns::kMaximumFileReadLength);
    for (std::size_t i = 0; i < repeats; ++i) text += element;
    text += end;
    return Bytes(text.begin(), text.end());
  };
  struct Row {
    const char* name;
    std::function<Bytes()> make;
    std::function<Value(const Bytes&, ns::ErrorRef*)> read;
  };
  const std::vector<Row> rows = {
      {"64 MB of <true/> in an array", [&] { return xmlOf("<array>", "<true/>", "</array>"); }, readPlist},
      {"64 MB of empty keys and values in a dictionary",
       [&] { return xmlOf("<dict>", "<key/><dict/>", "</dict>"); }, readPlist},
      {"a binary array of 300,000 objects",
       [] {
         HandMadePlist p;
         std::vector<std::uint64_t> items;
         for (int i = 0; i < 300000; ++i) items.push_back(p.add(Bytes{0x09}));
         return p.file(p.add(HandMadePlist::array(items)));
       },
       readPlist},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes file = row.make();
    peakResidentMBSinceLastCall();
    long before = testing::residentMB();
    ns::ErrorRef error;
    Value v = row.read(file, &error);
    EXPECT_LT(peakResidentMBSinceLastCall() - before, kHeldMB) << "the reader held far more than the limit allows";
    EXPECT_TRUE(v.isNil());
    ASSERT_TRUE(error);
    std::string reason = error->userInfo()[ns::NSDebugDescriptionErrorKey].str();
    EXPECT_NE(reason.find("more than " + std::to_string(ns::kPropertyListMaxObjects) + " objects"), std::string::npos)
        << reason;
  }
}

// The writers count as the readers do: the largest list they write is read back, one object
// more is refused when written, in both forms.
TEST(HostileFiles, WhatIsWrittenIsWhatTheReadersTake) {
  Value atTheLimit(ns::Array(std::vector<Value>(ns::kPropertyListMaxObjects - 1, Value(true)), false));
  Value beyond(ns::Array(std::vector<Value>(ns::kPropertyListMaxObjects, Value(true)), false));
  for (auto format : {ns::NSPropertyListXMLFormat_v1_0, ns::NSPropertyListBinaryFormat_v1_0}) {
    SCOPED_TRACE(format);
    ns::ErrorRef error;
    Bytes written = ns::PropertyListSerialization::dataWithPropertyList(atTheLimit, format, 0, &error);
    ASSERT_FALSE(written.empty()) << (error ? error->localizedDescription() : "");
    EXPECT_TRUE(readPlist(written, &error).isEqual(atTheLimit)) << (error ? error->localizedDescription() : "");
    error = nullptr;
    EXPECT_TRUE(ns::PropertyListSerialization::dataWithPropertyList(beyond, format, 0, &error).empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ns::NSPropertyListWriteStreamError);
  }
}
