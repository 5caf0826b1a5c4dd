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
#include "support/platform/HandMadePlist.h"
#include "support/platform/ProcessReadings.h"

using ns::Bytes;
using ns::Value;
using testing::HandMadePlist;

namespace {

// What decoding one row may add to the process. ThreadSanitizer's shadow (four times every byte
// touched) is resident too, and AddressSanitizer's quarantine keeps what was freed: both make a
// row look several times its size. Without them, unbounded decoding of any row would take
// gigabytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kDecodedBoundMB = 256;
#else
constexpr long kDecodedBoundMB = 64;
#endif

// The most the process has held since the last call (the kernel's high-water mark, reset here).
long peakResidentMBSinceLastCall() {
  std::string line;
  long kb = -1;
  for (std::ifstream status("/proc/self/status"); std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) kb = std::stol(line.substr(6));
  std::ofstream("/proc/self/clear_refs") << "5";
  return kb / 1024;
}

// `count` references to one object (4,000 to 256 KB: about 0.27 MB of file, a gigabyte made).
Bytes manyReferences(const Bytes& shared, std::size_t count) {
  HandMadePlist p;
  auto one = p.add(shared);
  auto top = p.add(HandMadePlist::array(std::vector<std::uint64_t>(count, one)));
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

// A keyed archive whose root is an NSArray of the given table entries; `fill` adds the entries
// the array refers to (answering their indexes in the table), given the plist and the table.
using TableFill = std::function<std::vector<std::uint32_t>(HandMadePlist&, std::vector<std::uint64_t>&)>;
Bytes archiveOfArray(const TableFill& fill) {
  HandMadePlist p;
  std::vector<std::uint64_t> table{p.text("$null")};
  auto arrayEntry = table.size();
  table.push_back(0);  // the array, filled in below
  std::vector<std::uint64_t> members;
  for (auto entry : fill(p, table)) members.push_back(p.add(HandMadePlist::uid(entry)));
  auto classEntry = table.size();
  table.push_back(p.add(HandMadePlist::dict({{p.text("$classname"), p.text("NSArray")},
                                             {p.text("$classes"), p.add(HandMadePlist::array({p.text("NSArray"), p.text("NSObject")}))}})));
  table[arrayEntry] = p.add(HandMadePlist::dict({{p.text("NS.objects"), p.add(HandMadePlist::array(members))},
                                                 {p.text("$class"), p.add(HandMadePlist::uid(static_cast<std::uint32_t>(classEntry)))}}));
  auto objects = p.add(HandMadePlist::array(table));
  auto top = p.add(HandMadePlist::dict({{p.text("root"), p.add(HandMadePlist::uid(static_cast<std::uint32_t>(arrayEntry)))}}));
  auto root = p.add(HandMadePlist::dict({{p.text("$archiver"), p.text("NSKeyedArchiver")},
                                         {p.text("$version"), p.add(HandMadePlist::integer(100000))},
                                         {p.text("$top"), top},
                                         {p.text("$objects"), objects}}));
  return p.file(root);
}

// `count` entries of the table, each its own, all the same data object of the property list
// underneath.
Bytes archiveOfSharedData(std::size_t length, std::size_t count) {
  return archiveOfArray([=](HandMadePlist& p, std::vector<std::uint64_t>& table) {
    auto big = p.add(HandMadePlist::data(length, 0x5A));
    std::vector<std::uint32_t> entries;
    for (std::size_t i = 0; i < count; ++i) {
      entries.push_back(static_cast<std::uint32_t>(table.size()));
      table.push_back(big);
    }
    return entries;
  });
}

// One table entry referred to `count` times by the archive's own references.
Bytes archiveOfOneEntry(const Bytes& entry, std::size_t count) {
  return archiveOfArray([=](HandMadePlist& p, std::vector<std::uint64_t>& table) {
    auto at = static_cast<std::uint32_t>(table.size());
    table.push_back(p.add(entry));
    return std::vector<std::uint32_t>(count, at);
  });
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
Value unarchive(const Bytes& b, ns::ErrorRef* e) {
  return ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "NSData", "NSString", "NSDictionary"}, b, e);
}

std::string reasonOf(const ns::ErrorRef& e) { return e ? e->userInfo()[ns::NSDebugDescriptionErrorKey].str() : ""; }

}  // namespace

TEST(HostileFiles, EachIsRefusedOrDecodedWithinItsBudget) {
  const std::vector<HostileFile> rows = {
      {"4,000 references to 256 KB of data", [] { return manyReferences(HandMadePlist::data(256 << 10, 1), 4000); }, readPlist,
       true, 0},
      {"4,000 references to 256 KB of text",
       [] { return manyReferences(HandMadePlist::ascii(std::string(256 << 10, 'a')), 4000); }, readPlist, true, 0},
      {"the same, mutable containers", [] { return manyReferences(HandMadePlist::data(256 << 10, 1), 4000); }, readMutablePlist,
       true, 0},
      {"200 references to 256 KB of data (50 MB made)", [] { return manyReferences(HandMadePlist::data(256 << 10, 1), 200); },
       readPlist, false, 200},
      {"a fan doubling 60 times", doublingFan, readPlist, true, 0},
      {"a fan doubling 60 times, mutable containers", doublingFan, readMutablePlist, true, 0},
      {"an array inside itself", cycle, readPlist, true, 0},
      {"data longer than the file", overlongData, readPlist, true, 0},
      {"an archive of 4,000 entries of one 256 KB object", [] { return archiveOfSharedData(256 << 10, 4000); }, unarchive, true,
       0},
      {"an archive of 200 entries of one 256 KB object", [] { return archiveOfSharedData(256 << 10, 200); }, unarchive, false,
       200},
      {"an archive of 4,000 references to one 256 KB entry",
       [] { return archiveOfOneEntry(HandMadePlist::data(256 << 10, 2), 4000); }, unarchive, true, 0},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes file = row.make();
    ASSERT_LT(file.size(), 400u << 10);
    long before = testing::residentMB();
    ns::ErrorRef error;
    Value v = row.read(file, &error);
    EXPECT_LT(testing::residentMB() - before, kDecodedBoundMB) << "decoding made far more than the file holds";
    if (row.refused) {
      EXPECT_TRUE(v.isNil());
      EXPECT_TRUE(error);
    } else {
      ASSERT_TRUE(v.isArray()) << (error ? error->localizedDescription() : "");
      EXPECT_EQ(v.array()->count(), row.count);
    }
  }
}

namespace {

// What walking a value makes, counted as the budgets count: each value and key one object, each
// string, key and data its bytes, at every place it has.
ns::PropertyListBudget walk(const Value& v) {
  ns::PropertyListBudget made{1, 0};
  auto add = [&](const ns::PropertyListBudget& b) {
    made.objects += b.objects;
    made.bytes += b.bytes;
  };
  if (auto s = v.string()) made.bytes += s->size();
  if (auto d = v.bytes()) made.bytes += d->size();
  if (auto a = v.array())
    for (const Value& item : a->values()) add(walk(item));
  if (auto d = v.dictionary())
    for (const auto& [key, value] : d->entries()) {
      add(walk(key));
      add(walk(value));
    }
  return made;
}

// A header pair (a name and a 64 KB value) referred to `count` times: an 84 KB file making a
// head of 128 MB for whoever joins the values.
Bytes pairFanOut(std::size_t count) {
  HandMadePlist p;
  auto pair = p.add(HandMadePlist::array({p.text("X-Pad"), p.text(std::string(64 << 10, 'v'))}));
  return p.file(p.add(HandMadePlist::array(std::vector<std::uint64_t>(count, pair))));
}

// A dictionary of `count` distinct names, every one naming the same value.
Bytes distinctNames(std::size_t count) {
  HandMadePlist p;
  auto value = p.text("same");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
  for (std::size_t i = 0; i < count; ++i) entries.emplace_back(p.text("X-" + std::to_string(i)), value);
  return p.file(p.add(HandMadePlist::dict(entries)));
}

// The same `count` pairs written out in XML: no references, every byte in the file.
Bytes xmlPairs(std::size_t count, std::size_t valueLength) {
  std::string text = "<plist version=\"1.0\"><array>";
  const std::string pair = "<array><string>X-Pad</string><string>" + std::string(valueLength, 'v') + "</string></array>";
  for (std::size_t i = 0; i < count; ++i) text += pair;
  text += "</array></plist>";
  return Bytes(text.begin(), text.end());
}

using Reader = std::function<Value(const Bytes&, const ns::PropertyListBudget&, ns::ErrorRef*)>;
const Reader kPlist = [](const Bytes& b, const ns::PropertyListBudget& budget, ns::ErrorRef* e) {
  return ns::PropertyListSerialization::propertyListWithData(b, ns::NSPropertyListImmutable, nullptr, e, budget);
};
const Reader kMutablePlist = [](const Bytes& b, const ns::PropertyListBudget& budget, ns::ErrorRef* e) {
  return ns::PropertyListSerialization::propertyListWithData(b, ns::NSPropertyListMutableContainersAndLeaves, nullptr, e,
                                                             budget);
};
const Reader kArchive = [](const Bytes& b, const ns::PropertyListBudget& budget, ns::ErrorRef* e) {
  return ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "NSDictionary", "NSString", "NSNumber", "NSData"}, b, e,
                                                        budget);
};

}  // namespace

// The fan-out shapes of a stored file, each read by the reader it aims at: a pair referred to
// many times is charged its bytes at every reference, so it is refused while it is read, within
// the default budget or a caller's; distinct names are refused by a caller's count of objects.
TEST(HostileFiles, EveryReferenceIsChargedWhatItMakes) {
  const ns::PropertyListBudget byDefault;
  const ns::PropertyListBudget aHead{1000, 512 << 10};  // what a caller such as a cache names
  struct Row {
    const char* name;
    std::function<Bytes()> make;
    Reader read;
    ns::PropertyListBudget budget;
    const char* reason;  // empty: read
  };
  const std::string pastDefaultBytes = "more than " + std::to_string(byDefault.bytes) + " bytes of text and data";
  const std::vector<Row> rows = {
      {"a pair referred to 2,000 times", [] { return pairFanOut(2000); }, kPlist, byDefault, pastDefaultBytes.c_str()},
      {"the same, mutable containers", [] { return pairFanOut(2000); }, kMutablePlist, byDefault, pastDefaultBytes.c_str()},
      {"a pair referred to 7 times, within a head's budget", [] { return pairFanOut(7); }, kPlist, aHead, ""},
      {"a pair referred to 8 times, past a head's budget", [] { return pairFanOut(8); }, kPlist, aHead,
       "more than 524288 bytes of text and data"},
      {"an archive entry referred to 2,000 times",
       [] { return archiveOfOneEntry(HandMadePlist::ascii(std::string(64 << 10, 'v')), 2000); }, kArchive, byDefault,
       pastDefaultBytes.c_str()},
      {"60,000 distinct names, within the default", [] { return distinctNames(60000); }, kPlist, byDefault, ""},
      {"60,000 distinct names, past a caller's count", [] { return distinctNames(60000); }, kPlist, aHead, "more than 1000 objects"},
      {"an archive of 60,000 entries, past a caller's count",
       [] {
         return archiveOfArray([](HandMadePlist& p, std::vector<std::uint64_t>& table) {
           std::vector<std::uint32_t> entries;
           for (int i = 0; i < 60000; ++i) {
             entries.push_back(static_cast<std::uint32_t>(table.size()));
             table.push_back(p.text("X-" + std::to_string(i)));
           }
           return entries;
         });
       },
       kArchive, aHead, "more than"},
      {"2,000 pairs in XML, past a caller's count", [] { return xmlPairs(2000, 8); }, kPlist, aHead, "more than 1000 objects"},
      {"8 pairs of 64 KB in XML, past a caller's bytes", [] { return xmlPairs(8, 64 << 10); }, kPlist, aHead,
       "more than 524288 bytes of text and data"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes file = row.make();
    ASSERT_LT(file.size(), 2u << 20);
    ns::ErrorRef error;
    Value v = row.read(file, row.budget, &error);
    if (*row.reason) {
      EXPECT_TRUE(v.isNil());
      EXPECT_NE(reasonOf(error).find(row.reason), std::string::npos) << reasonOf(error);
    } else {
      ASSERT_FALSE(v.isNil()) << reasonOf(error);
      const auto made = walk(v);
      EXPECT_LE(made.objects, row.budget.objects);
      EXPECT_LE(made.bytes, row.budget.bytes);
    }
  }
}

// The count is exact, not a rough bound: a value whose strings and containers are shared reads
// back within a budget of exactly what walking it makes, and one object or one byte less refuses
// it, in every form and in an archive. The writers count the same way.
TEST(HostileFiles, ABudgetHoldsExactlyWhatWalkingTheResultMakes) {
  ns::Dictionary shared{{"name", std::string(1024, 'n')}, {"n", 5}};
  ns::freeze(shared);
  Value doc(ns::Array(std::vector<Value>(10, Value(shared)), false));
  const ns::PropertyListBudget exact = walk(doc);
  ASSERT_EQ(exact.objects, 51u);
  ASSERT_EQ(exact.bytes, 10u * (4 + 1 + 1024));
  const ns::PropertyListBudget fewerObjects{exact.objects - 1, exact.bytes}, fewerBytes{exact.objects, exact.bytes - 1};

  struct Form {
    const char* name;
    std::function<Bytes(const ns::PropertyListBudget&)> write;  // empty when refused
    Reader read;
  };
  auto plistWriter = [&](ns::NSPropertyListFormat format) {
    return [&doc, format](const ns::PropertyListBudget& budget) {
      return ns::PropertyListSerialization::dataWithPropertyList(doc, format, 0, nullptr, budget);
    };
  };
  const std::vector<Form> forms = {
      {"binary", plistWriter(ns::NSPropertyListBinaryFormat_v1_0), kPlist},
      {"binary, mutable containers", plistWriter(ns::NSPropertyListBinaryFormat_v1_0), kMutablePlist},
      {"XML", plistWriter(ns::NSPropertyListXMLFormat_v1_0), kPlist},
      {"keyed archive (the dictionary written once)",
       [&doc](const ns::PropertyListBudget&) { return ns::KeyedArchiver::archivedDataWithRootObject(doc).value_or(Bytes()); },
       kArchive},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    Bytes written = form.write(exact);
    ASSERT_FALSE(written.empty());
    ns::ErrorRef error;
    EXPECT_TRUE(form.read(written, exact, &error).isEqual(doc)) << reasonOf(error);
    for (const auto& less : {fewerObjects, fewerBytes}) {
      error = nullptr;
      EXPECT_TRUE(form.read(written, less, &error).isNil());
      EXPECT_NE(reasonOf(error).find("more than"), std::string::npos) << reasonOf(error);
    }
  }
  for (auto format : {ns::NSPropertyListBinaryFormat_v1_0, ns::NSPropertyListXMLFormat_v1_0}) {
    SCOPED_TRACE(format);
    for (const auto& less : {fewerObjects, fewerBytes}) {
      ns::ErrorRef error;
      EXPECT_TRUE(ns::PropertyListSerialization::dataWithPropertyList(doc, format, 0, &error, less).empty());
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code(), ns::NSPropertyListWriteStreamError);
    }
  }
}

// A graph that shares one container in many places is written once but read back at every
// place: the archiver refuses one that the readers would refuse, rather than write it.
TEST(HostileFiles, AnArchiveTheReaderWouldRefuseIsNotWritten) {
  ns::Array inner(std::vector<Value>{Value::data(Bytes(1 << 20, 0x33))}, false);
  const std::size_t withinDefault = ns::kPropertyListMaxBytes / (1 << 20) - 1;
  for (std::size_t places : {withinDefault, std::size_t{100}}) {
    SCOPED_TRACE(places);
    Value outer(ns::Array(std::vector<Value>(places, Value(inner)), false));
    ns::ErrorRef error;
    auto data = ns::KeyedArchiver::archivedDataWithRootObject(outer, &error);
    if (places == withinDefault) {
      ASSERT_TRUE(data) << reasonOf(error);
      EXPECT_LT(data->size(), 2u << 20);
      EXPECT_EQ(unarchive(*data, &error).array()->count(), places) << reasonOf(error);
    } else {
      EXPECT_FALSE(data);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code(), ns::NSCoderInvalidValueError);
      EXPECT_NE(reasonOf(error).find("more than " + std::to_string(ns::kPropertyListMaxBytes) + " bytes"), std::string::npos)
          << reasonOf(error);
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
