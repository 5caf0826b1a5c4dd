// Keyed archives: round trips of every archivable kind, the table layout other producers write
// and read, objects that code themselves, the class allow-list, and hostile archives.
#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Class.h"

namespace {

using ns::Array;
using ns::Bytes;
using ns::Dictionary;
using ns::Value;

// The property-list classes used as the decode allow-list wherever a test round-trips only plain
// values.
const std::vector<std::string> kPlistClasses{"NSDictionary", "NSArray", "NSString", "NSNumber",
                                             "NSData",       "NSDate",  "NSNull"};

// Records a test failure with the error text if archiving returns nothing, and returns empty
// bytes, so callers go on to a failing decode instead of crashing.
Bytes archive(const Value& v) {
  ns::ErrorRef error;
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(v, &error);
  EXPECT_TRUE(data) << (error ? error->description() : "");
  return data.value_or(Bytes());
}

Value plistOf(const Bytes& data) { return ns::PropertyListSerialization::propertyListWithData(data); }

Bytes xmlBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds a table reference in the dictionary form that plistOf presents and that the tests compare
// against, with key CF$UID and the table index.
Value uid(std::int64_t n) { return Dictionary{{"CF$UID", n}}; }

// A small model object that codes its own fields, registered with the runtime.
class Badge : public objc::Object, public ns::SecureCoding {
 public:
  OBJC_CLASS(Badge)
  std::string title;
  std::int64_t level = 0;
  bool active = false;
  double weight = 0;
  Value owner;  // another Badge, or nil

  // Writes the scalars with typed encoders and the string and owner as objects; a nil owner is
  // encoded as an object too.
  void encodeWithCoder(ns::KeyedArchiver& coder) const override {
    coder.encodeObject(title, "title");
    coder.encodeInt64(level, "level");
    coder.encodeBool(active, "active");
    coder.encodeDouble(weight, "weight");
    coder.encodeObject(owner, "$owner");
  }
  // Decoding fails when title is missing or not a string. The typed fields take whatever the
  // decoder returns when absent, and owner is accepted only as a Badge.
  bool initWithCoder(ns::KeyedUnarchiver& coder) override {
    Value t = coder.decodeObjectOfClass("NSString", "title");
    if (!t.isString()) return false;
    title = *t.string();
    level = coder.decodeInt64ForKey("level");
    active = coder.decodeBoolForKey("active");
    weight = coder.decodeDoubleForKey("weight");
    owner = coder.decodeObjectOfClass("Badge", "$owner");
    return true;
  }
};
OBJC_REGISTER(Badge, NSObject) {}

// Codes fields made on the fly: each temporary is freed before the next is made, so their
// storage is often reused at the same address.
class Temporaries : public objc::Object, public ns::SecureCoding {
 public:
  OBJC_CLASS(Temporaries)
  void encodeWithCoder(ns::KeyedArchiver& coder) const override {
    // Each Dictionary temporary is destroyed at the end of its iteration. A coder that identified
    // shared objects by address could merge the eight fields, and the round-trip test checks each
    // keeps its own n.
    for (int i = 0; i < 8; ++i) coder.encodeObject(Dictionary{{"n", i}}, "field" + std::to_string(i));
  }
  bool initWithCoder(ns::KeyedUnarchiver& coder) override {
    for (int i = 0; i < 8; ++i)
      fields.push_back(coder.decodeObjectOfClasses({"NSDictionary", "NSString", "NSNumber"}, "field" + std::to_string(i)));
    return true;
  }
  std::vector<Value> fields;
};
OBJC_REGISTER(Temporaries, NSObject) {}

// Registered, but cannot be archived.
class Plain : public objc::Object {
 public:
  OBJC_CLASS(Plain)
};
OBJC_REGISTER(Plain, NSObject) {}

// Covers each archivable kind and empty forms; each value must come back equal and of the same
// kind.
TEST(KeyedArchiverTest, RoundTripsEveryArchivableKind) {
  Dictionary nested{{"deep", Array{1, 2, Array{"x"}}}};
  struct Case {
    const char* name;
    Value value;
  };
  const Case cases[] = {
      {"text", Value("héllo ☃")},
      {"empty text", Value("")},
      {"bool", Value(true)},
      {"int", Value(-42)},
      {"uint64", Value(ns::Number::fromUInt(0xFFFFFFFFFFFFFFFFull))},
      {"double", Value(2.5)},
      {"data", Value::data(Bytes{0, 1, 2, 255})},
      {"empty data", Value::data(Bytes{})},
      {"date", Value::date(1767225600.25)},
      {"null", Value::null()},
      {"empty array", Value(Array())},
      {"array", Value(Array{"a", 1, Value::null(), Array{true}})},
      {"dictionary", Value(Dictionary{{"k", "v"}, {"n", 3}, {"nested", nested}, {"when", Value::date(0)}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::ErrorRef error;
    Value back = ns::KeyedUnarchiver::unarchivedObjectOfClasses(kPlistClasses, archive(c.value), &error);
    // error->description() is evaluated only when the expectation fails, that is, when error is
    // set.
    EXPECT_FALSE(error) << error->description();
    EXPECT_TRUE(back.isEqual(c.value)) << back.description();
    EXPECT_EQ(back.kind(), c.value.kind());
  }
}

TEST(KeyedArchiverTest, TemporariesAtARecycledAddressStayDistinct) {
  ns::ErrorRef error;
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(Value(std::make_shared<Temporaries>()), &error);
  ASSERT_TRUE(data);
  // The allow-list names the custom class and the classes its fields hold.
  Value back = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"Temporaries", "NSDictionary", "NSNumber"}, *data, &error);
  auto t = back.as<Temporaries>();
  ASSERT_TRUE(t) << (error ? error->description() : "");
  ASSERT_EQ(t->fields.size(), 8u);
  // Every field must hold its own index, so no two temporaries were written as one shared object.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t->fields[static_cast<std::size_t>(i)]["n"], Value(i)) << i;
}

// A dictionary built directly is mutable, copy() yields an immutable one, and both states survive.
// true stays a bool, and 1.0 stays floating point rather than becoming the integer 1.
TEST(KeyedArchiverTest, KeepsMutabilityAndNumberKinds) {
  Dictionary mutableDict{{"a", Array{1}}};
  Dictionary fixed = Dictionary{{"b", 2}}.copy();
  Dictionary root{{"m", mutableDict}, {"f", fixed}, {"bool", true}, {"real", 1.0}};
  Value back = ns::KeyedUnarchiver::unarchivedObjectOfClasses(kPlistClasses, archive(root));
  ASSERT_TRUE(back.dictionary());
  EXPECT_TRUE(back["m"].dictionary()->isMutable());
  EXPECT_TRUE(back["m"]["a"].array()->isMutable());
  EXPECT_FALSE(back["f"].dictionary()->isMutable());
  EXPECT_TRUE(back["bool"].number()->isBool());
  EXPECT_TRUE(back["real"].number()->isFloatingPoint());
}

// plistOf reads the archive as a plain property list so its table can be inspected. Entry 0 is the
// $null marker, the root reference points at index 1, and each class entry lists its class chain.
TEST(KeyedArchiverTest, WritesThePlatformTableLayout) {
  Array shared{"s"};
  Dictionary root{{"one", "same"}, {"two", "same"}, {"x", shared}, {"y", shared}};
  Value plist = plistOf(archive(root));
  ASSERT_TRUE(plist.dictionary());
  EXPECT_EQ(plist["$archiver"].str(), "NSKeyedArchiver");
  EXPECT_EQ(plist["$version"].number()->longLongValue(), 100000);
  Array objects = *plist["$objects"].array();
  EXPECT_EQ(objects.at(0).str(), "$null");
  ASSERT_TRUE(plist["$top"]["root"].isEqual(uid(1)));

  Value dict = objects.at(1);
  ASSERT_TRUE(dict["NS.keys"].array());
  ASSERT_EQ(dict["NS.keys"].array()->count(), 4u);
  // Resolves a reference dictionary to the table entry at its CF$UID index.
  auto at = [&](const Value& ref) { return objects.at(static_cast<std::size_t>(ref["CF$UID"].number()->longLongValue())); };
  Value cls = at(dict["$class"]);
  EXPECT_EQ(cls["$classname"].str(), "NSMutableDictionary");
  EXPECT_TRUE(cls["$classes"].isEqual(Array{"NSMutableDictionary", "NSDictionary", "NSObject"}));

  // Equal texts are written once; the same array instance is written once.
  Array values = *dict["NS.objects"].array();
  // Two distinct "same" strings share one reference, and both keys for the shared array refer to
  // the same entry.
  EXPECT_TRUE(values.at(0).isEqual(values.at(1)));
  EXPECT_TRUE(values.at(2).isEqual(values.at(3)));
  EXPECT_EQ(at(values.at(0)).str(), "same");
}

TEST(KeyedArchiverTest, ReadsAnArchiveWrittenByAnotherProducer) {
  // An XML archive of {"DVID": "abc", "when": date 2001-01-01 + 60 s} as another app writes it.
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>$archiver</key><string>NSKeyedArchiver</string>
<key>$objects</key><array>
  <string>$null</string>
  <dict>
    <key>$class</key><dict><key>CF$UID</key><integer>7</integer></dict>
    <key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict><dict><key>CF$UID</key><integer>3</integer></dict></array>
    <key>NS.objects</key><array><dict><key>CF$UID</key><integer>4</integer></dict><dict><key>CF$UID</key><integer>5</integer></dict></array>
  </dict>
  <string>DVID</string>
  <string>when</string>
  <string>abc</string>
  <dict><key>$class</key><dict><key>CF$UID</key><integer>6</integer></dict><key>NS.time</key><real>60</real></dict>
  <dict><key>$classes</key><array><string>NSDate</string><string>NSObject</string></array><key>$classname</key><string>NSDate</string></dict>
  <dict><key>$classes</key><array><string>NSDictionary</string><string>NSObject</string></array><key>$classname</key><string>NSDictionary</string></dict>
</array>
<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
<key>$version</key><integer>100000</integer>
</dict></plist>)";
  ns::ErrorRef error;
  // The table has eight entries; the root dictionary's class is at index 7 and the date's at 6.
  Value v = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSDictionary", "NSString", "NSDate"}, xmlBytes(xml), &error);
  ASSERT_FALSE(error) << error->description();
  EXPECT_EQ(v["DVID"].str(), "abc");
  // NS.time counts seconds from a fixed reference moment, so the date read is that moment in Unix
  // seconds plus the 60 stored.
  EXPECT_EQ(*v["when"].dateValue(), 978307200.0 + 60);
  // The class entry names NSDictionary rather than the mutable class, so the decoded dictionary is
  // immutable.
  EXPECT_FALSE(v.dictionary()->isMutable());
}

TEST(KeyedArchiverTest, ObjectsCodeTheirOwnFields) {
  auto boss = std::make_shared<Badge>();
  boss->title = "boss";
  boss->level = 9;
  auto badge = std::make_shared<Badge>();
  badge->title = "gold";
  badge->level = -3;
  badge->active = true;
  badge->weight = 0.75;
  badge->owner = Value(boss);

  // boss appears both as badge's owner and as the second element, so the archive must store it
  // once.
  Bytes data = archive(Array{Value(badge), Value(boss)});
  ns::ErrorRef error;
  Value back = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "Badge"}, data, &error);
  ASSERT_FALSE(error) << error->description();
  auto b = back.at(0).as<Badge>();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->title, "gold");
  EXPECT_EQ(b->level, -3);
  EXPECT_TRUE(b->active);
  EXPECT_EQ(b->weight, 0.75);
  auto owner = b->owner.as<Badge>();
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->title, "boss");
  // One instance in, one instance out.
  EXPECT_EQ(owner, back.at(1).as<Badge>());
}

TEST(KeyedArchiverTest, FieldReadersForTheTopLevel) {
  ns::KeyedArchiver archiver;
  // XML output is chosen so the bytes can be searched for the table's keys as text.
  archiver.setOutputFormat(ns::NSPropertyListXMLFormat_v1_0);
  archiver.encodeBool(true, "flag");
  archiver.encodeInteger(7, "count");
  archiver.encodeObject("x", "name");
  auto data = archiver.encodedData();
  ASSERT_TRUE(data);
  EXPECT_NE(std::string(data->begin(), data->end()).find("<key>$archiver</key>"), std::string::npos);
  // Fields written at the top level with no root object can be read back by key from a reader over
  // the same data.
  auto reader = ns::KeyedUnarchiver::forReadingFromData(*data);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->decodeBoolForKey("flag"));
  EXPECT_EQ(reader->decodeIntegerForKey("count"), 7);
  EXPECT_EQ(reader->decodeObjectOfClass("NSString", "name").str(), "x");
  EXPECT_FALSE(reader->containsValueForKey("missing"));
  EXPECT_EQ(reader->decodeInt64ForKey("name"), 0);  // a reference is no number
}

TEST(KeyedArchiverTest, RefusesWhatCannotBeArchived) {
  // The dictionary holds an array that holds the dictionary, a cycle the archiver must refuse with
  // an invalid-value error.
  Dictionary loop;
  loop.setObject(Array{Value(loop)}, "self");
  ns::ErrorRef error;
  EXPECT_FALSE(ns::KeyedArchiver::archivedDataWithRootObject(Value(loop), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSCoderInvalidValueError);
  loop.removeAllObjects();  // break the cycle so the test does not leak it

  error.reset();
  // A registered class that does not code itself is refused with the same code.
  EXPECT_FALSE(ns::KeyedArchiver::archivedDataWithRootObject(Value(std::make_shared<Plain>()), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSCoderInvalidValueError);
}

// Each case is accepted exactly when the result is non-nil and no error is set. A refusal always
// carries the read-corrupt code, and a mutable array passes where only NSArray is named.
TEST(KeyedArchiverTest, DecodingAcceptsOnlyTheNamedClasses) {
  auto badge = std::make_shared<Badge>();
  badge->title = "t";
  struct Case {
    const char* name;
    Value value;
    std::vector<std::string> classes;
    bool accepted;
  };
  const Case cases[] = {
      {"strings in a dictionary", Value(Dictionary{{"a", "b"}}), {"NSDictionary", "NSString"}, true},
      {"a number where only strings may be", Value(Dictionary{{"a", 1}}), {"NSDictionary", "NSString"}, false},
      {"dictionary when an array is asked", Value(Dictionary{{"a", "b"}}), {"NSArray", "NSString"}, false},
      {"mutable subclass of an allowed class", Value(Array{"x"}), {"NSArray", "NSString"}, true},
      {"an object class not named", Value(Array{Value(badge)}), {"NSArray", "NSString"}, false},
      {"an object class named", Value(Array{Value(badge)}), {"NSArray", "Badge"}, true},
      {"root of another class", Value("text"), {"NSDictionary"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::ErrorRef error;
    Value back = ns::KeyedUnarchiver::unarchivedObjectOfClasses(c.classes, archive(c.value), &error);
    EXPECT_EQ(!back.isNil(), c.accepted);
    EXPECT_EQ(!error, c.accepted);
    if (error) {
      EXPECT_EQ(error->code(), ns::NSCoderReadCorruptError);
    }
  }
}

// Builds an archive table by hand and returns it as binary data.
Bytes handArchive(Array objects, Value root = uid(1)) {
  Dictionary top;
  top.setValue(root, "root");
  // The top-level keys match those WritesThePlatformTableLayout checks for, written in binary
  // form.
  Dictionary archive{{"$version", 100000}, {"$archiver", "NSKeyedArchiver"}, {"$top", top}, {"$objects", objects}};
  return ns::PropertyListSerialization::dataWithPropertyList(archive, ns::NSPropertyListBinaryFormat_v1_0);
}

// Class entry whose chain is just the class and NSObject.
Value classEntry(const char* name) { return Dictionary{{"$classname", name}, {"$classes", Array{name, "NSObject"}}}; }

// Every case must give nil with an error. The allow-list names Plain and NSDate so their cases
// reach the missing-coding and missing-time checks instead of stopping at the allow-list.
TEST(KeyedArchiverTest, HostileArchivesGiveErrors) {
  Value dictClass = classEntry("NSDictionary");
  Value arrayClass = classEntry("NSArray");
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"empty", Bytes{}},
      {"not a property list", xmlBytes("garbage")},
      {"a property list but no archive",
       ns::PropertyListSerialization::dataWithPropertyList(Dictionary{{"a", 1}}, ns::NSPropertyListBinaryFormat_v1_0)},
      {"another archiver", ns::PropertyListSerialization::dataWithPropertyList(
                               Dictionary{{"$archiver", "Other"}, {"$objects", Array{"$null"}}, {"$top", Dictionary()}},
                               ns::NSPropertyListBinaryFormat_v1_0)},
      {"no root", handArchive(Array{"$null", "x"}, Value())},
      {"root past the table", handArchive(Array{"$null"}, uid(5))},
      {"root is no reference", handArchive(Array{"$null", "x"}, Value("x"))},
      {"unknown class", handArchive(Array{"$null", Dictionary{{"$class", uid(2)}}, classEntry("NoSuchClass")})},
      {"class reference to no class",
       handArchive(Array{"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array()}}, "text"})},
      {"class reference to null", handArchive(Array{"$null", Dictionary{{"$class", uid(0)}}})},
      {"keys and objects of different lengths",
       handArchive(Array{"$null", Dictionary{{"$class", uid(2)}, {"NS.keys", Array{uid(3)}}, {"NS.objects", Array()}},
                         dictClass, "k"})},
      {"element no reference",
       handArchive(Array{"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{"inline"}}}, arrayClass})},
      {"nil element", handArchive(Array{"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(0)}}}, arrayClass})},
      {"array refers to itself",
       handArchive(Array{"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(1)}}}, arrayClass})},
      {"two arrays refer to each other",
       handArchive(Array{"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(3)}}}, arrayClass,
                         Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(1)}}}})},
      {"bare reference in the table", handArchive(Array{"$null", uid(1)})},
      {"object class that does not code itself", handArchive(Array{"$null", Dictionary{{"$class", uid(2)}}, classEntry("Plain")})},
      {"date without time", handArchive(Array{"$null", Dictionary{{"$class", uid(2)}}, classEntry("NSDate")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::ErrorRef error;
    Value v = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "NSDictionary", "NSString", "NSDate", "Plain"},
                                                             c.data, &error);
    EXPECT_TRUE(v.isNil());
    EXPECT_TRUE(error);
  }
}

TEST(KeyedArchiverTest, DeepNestingIsRefusedNotOverflowed) {
  // A chain of 5000 arrays, each holding the next.
  Array objects{"$null"};
  const int n = 5000;
  for (int i = 1; i <= n; ++i) {
    Array next;
    if (i < n) next.addObject(uid(i + 1));
    // The n chain entries occupy indices 1 through n after the null marker, so the class entry
    // appended next is at n + 1; each entry refers to the following one, and the last is empty.
    objects.addObject(Dictionary{{"$class", uid(n + 1)}, {"NS.objects", next}});
  }
  objects.addObject(classEntry("NSArray"));
  ns::ErrorRef error;
  Value v = ns::KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray"}, handArchive(objects), &error);
  EXPECT_TRUE(v.isNil());
  EXPECT_TRUE(error);
}

TEST(KeyedArchiverTest, DamagedBytesNeverCrash) {
  auto badge = std::make_shared<Badge>();
  badge->title = "t";
  Bytes good = archive(Dictionary{{"list", Array{1, "two", Value::data(Bytes{3})}}, {"b", Value(badge)},
                                  {"when", Value::date(5)}});
  // A fixed seed makes every round repeatable, so a crash can be reproduced.
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    // One to four random bytes are overwritten, always in a fresh copy of the good archive, so the
    // damage never accumulates across rounds.
    for (int f = 0; f < flips; ++f) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    // Every seventh round also truncates to a random shorter length, possibly zero.
    if (round % 7 == 0) damaged.resize(rng() % damaged.size());
    ns::ErrorRef error;
    Value v = ns::KeyedUnarchiver::unarchivedObjectOfClasses(
        {"NSDictionary", "NSArray", "NSString", "NSNumber", "NSData", "NSDate", "Badge"}, damaged, &error);
    // Damaged data may still decode; the only rule checked is that a value and an error never come
    // together, and any crash fails the run.
    if (!v.isNil()) {
      EXPECT_FALSE(error);
    }
  }
}

}  // namespace
