/*
 * Tests PropertyListSerialization in both the XML and the binary form. Round trips must keep
 * values, key order, number kinds and immutability, and the written XML must match exactly. XML
 * from other writers and dates across centuries must read back, while malformed input, hand-built
 * or randomly damaged, must give a corrupt-read error, never a crash. Also covered: values no
 * property list can hold, exchange with libplist in both directions, and reading and writing
 * files. The helpers wrap the two serialization calls with defaults, and assemble builds binary
 * lists byte by byte so each malformed case can break just one part.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/foundation/FileManager.h"

namespace ns {
namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }
// Gives empty text when there is no error, so it can always be streamed after a failed assertion.
std::string debugText(const ErrorRef& e) { return e ? e->userInfo()[NSDebugDescriptionErrorKey].str() : ""; }

Value read(const Bytes& data, NSPropertyListMutabilityOptions options = NSPropertyListImmutable,
           NSPropertyListFormat* format = nullptr, ErrorRef* error = nullptr) {
  // Null is passed for the format and error outputs by default; tests that check them pass their
  // own.
  return PropertyListSerialization::propertyListWithData(data, options, format, error);
}

Bytes write(const Value& v, NSPropertyListFormat format, ErrorRef* error = nullptr) {
  return PropertyListSerialization::dataWithPropertyList(v, format, 0, error);
}

// Everything a property list can hold, including the edges of each kind.
Dictionary sampleDocument() {
  // 100 bytes holding i*7 truncated to a byte (i = 37 gives 259, stored as 3), so the data is not
  // one repeated value.
  Bytes blob(100);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
  // "zeta" comes first in the literal but last alphabetically, so a writer that sorted keys would
  // fail the key-order check. The ints sit on both sides of byte-width boundaries and at both
  // 64-bit ends. The unsigned maximum fits only as an unsigned kind. The empty containers, empty
  // string and empty data cover the zero-length case of each kind.
  return Dictionary{
      {"zeta", "first key stays first"},
      {"text", "a<b & c>d \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"empty", ""},
      {"ints", Array{0, 1, 255, 256, 65536, -1, static_cast<long long>(INT64_MIN), static_cast<long long>(INT64_MAX),
                     static_cast<unsigned long long>(UINT64_MAX)}},
      {"flags", Array{true, false}},
      {"reals", Array{0.1, -2.5, 1e300}},
      {"when", Array{Value::date(978307200), Value::date(0), Value::date(-2208988800.0), Value::date(63113904000.0)}},
      {"blob", Value::data(blob)},
      {"noData", Value::data(Bytes())},
      {"nested", Dictionary{{"list", Array{Dictionary(), Array(), Array{"x", Array{"y"}}}}}},
      {"ref", Dictionary{{"CF$UID", 7}}},
  };
}

TEST(PropertyListRoundTrip, BothFormatsKeepValuesOrderAndKinds) {
  for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
    SCOPED_TRACE(format);
    Dictionary doc = sampleDocument();
    ErrorRef error;
    Bytes data = write(doc, format, &error);
    ASSERT_FALSE(data.empty()) << debugText(error);
    // Starts from a default value, so the equality check proves read really reported the format.
    NSPropertyListFormat seen{};
    Value back = read(data, NSPropertyListImmutable, &seen, &error);
    ASSERT_TRUE(back.isDictionary()) << debugText(error);
    EXPECT_EQ(seen, format);
    // isEqual covers the values; key order and number kinds are checked one by one below.
    EXPECT_TRUE(back.isEqual(doc)) << back.description();

    Dictionary d = *back.dictionary();
    std::vector<std::string> keys;
    for (const auto& [k, v] : d) keys.push_back(k.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "text", "empty", "ints", "flags", "reals", "when", "blob",
                                              "noData", "nested", "ref"}));
    Array ints = *d["ints"].array();
    // -1 and UINT64_MAX share one 64-bit pattern, so only the kind tells them apart after the
    // trip.
    EXPECT_EQ(ints[5].number()->kind(), Number::Kind::Int);
    EXPECT_EQ(ints[5].number()->longLongValue(), -1);
    EXPECT_EQ(ints[8].number()->kind(), Number::Kind::UInt);
    EXPECT_EQ(ints[8].number()->unsignedLongLongValue(), UINT64_MAX);
    EXPECT_EQ(d["flags"].at(0).number()->kind(), Number::Kind::Bool);
    EXPECT_TRUE(d["reals"].at(0).number()->isFloatingPoint());
    // Read with NSPropertyListImmutable, containers come back immutable at every depth, not only
    // at the top.
    EXPECT_FALSE(d.isMutable());
    EXPECT_FALSE(d["nested"]["list"].array()->isMutable());
  }
}

TEST(PropertyListRoundTrip, BinaryKeepsFractionalSecondsAndFloats) {
  // Binary form only: the date's quarter second and the float kind, as opposed to double, must
  // both survive.
  Array a{Value::date(1700000000.25), Value(1.5f)};
  Value back = read(write(a, NSPropertyListBinaryFormat_v1_0));
  EXPECT_EQ(*back.at(0).dateValue(), 1700000000.25);
  EXPECT_EQ(back.at(1).number()->kind(), Number::Kind::Float);
}

TEST(PropertyListRoundTrip, MutabilityOption) {
  for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
    Bytes data = write(Dictionary{{"a", Array{Dictionary{{"b", 1}}}}}, format);
    for (auto option : {NSPropertyListMutableContainers, NSPropertyListMutableContainersAndLeaves}) {
      Value v = read(data, option);
      ASSERT_TRUE(v.isDictionary());
      EXPECT_TRUE(v.dictionary()->isMutable());
      EXPECT_TRUE(v["a"].array()->isMutable());
      EXPECT_TRUE(v["a"].at(0).dictionary()->isMutable());
      // setObject must work on a dictionary read as mutable.
      v.dictionary()->setObject("new", "c");
    }
  }
}

TEST(PropertyListXML, WrittenFormIsExact) {
  // The table of dates below maps 978307200 to 2001-01-01T00:00:00Z, so adding 61 seconds gives
  // 00:01:01 in the expected text.
  Dictionary d{{"name", "R&D <1>"}, {"count", 3}, {"on", true}, {"ratio", 0.5}, {"raw", Value::data(bytesOf("abc"))},
               {"none", Array()}, {"list", Array{"x", Dictionary()}}, {"when", Value::date(978307200 + 61)}};
  // Keys stay in insertion order and each level is indented by one tab. Empty containers use the
  // self-closing form. Data is base64 on its own indented line ("abc" gives YWJj), and &, < and >
  // are escaped in strings.
  EXPECT_EQ(textOf(write(d, NSPropertyListXMLFormat_v1_0)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>name</key>\n"
            "\t<string>R&amp;D &lt;1&gt;</string>\n"
            "\t<key>count</key>\n"
            "\t<integer>3</integer>\n"
            "\t<key>on</key>\n"
            "\t<true/>\n"
            "\t<key>ratio</key>\n"
            "\t<real>0.5</real>\n"
            "\t<key>raw</key>\n"
            "\t<data>\n"
            "\tYWJj\n"
            "\t</data>\n"
            "\t<key>none</key>\n"
            "\t<array/>\n"
            "\t<key>list</key>\n"
            "\t<array>\n"
            "\t\t<string>x</string>\n"
            "\t\t<dict/>\n"
            "\t</array>\n"
            "\t<key>when</key>\n"
            "\t<date>2001-01-01T00:01:01Z</date>\n"
            "</dict>\n"
            "</plist>\n");
}

TEST(PropertyListXML, ReadsWhatOtherWritersProduce) {
  // Forms the writer never emits but must accept: a byte-order mark, a comment, spaces and hex in
  // an integer, character references and CDATA, an open-and-close true, a signed infinity, an
  // exponent with a plus sign, a date without a time, and base64 split over lines.
  const char* text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<!-- settings -->\n"
      "<plist version=\"1.0\"><dict>\n"
      "  <key>hex</key><integer> 0x1F </integer>\n"
      "  <key>neg</key><integer>-42</integer>\n"
      "  <key>big</key><integer>18446744073709551615</integer>\n"
      "  <key>refs</key><string>&#x4E2D;&#20013;&quot;&apos;<![CDATA[<raw & text>]]></string>\n"
      "  <key>empty</key><string/>\n"
      "  <key>t</key><true></true>\n"
      "  <key>inf</key><real>-infinity</real>\n"
      "  <key>exp</key><real>+1.5e3</real>\n"
      "  <key>day</key><date>2001-01-02</date>\n"
      "  <key>data</key><data>\n\t\tAAEC\n\t\tAw==\n\t</data>\n"
      "</dict></plist>\n";
  ErrorRef error;
  Value v = read(bytesOf(text), NSPropertyListImmutable, nullptr, &error);
  ASSERT_TRUE(v.isDictionary()) << debugText(error);
  // " 0x1F " with its surrounding spaces reads as 31.
  EXPECT_EQ(v["hex"].number()->longLongValue(), 31);
  EXPECT_EQ(v["neg"].number()->longLongValue(), -42);
  EXPECT_EQ(v["big"].number()->kind(), Number::Kind::UInt);
  // The hex and decimal references name the same code point (0x4E2D is 20013), so the same bytes
  // appear twice. The quote, the apostrophe and the CDATA text follow, unescaped.
  EXPECT_EQ(v["refs"].str(), "\xE4\xB8\xAD\xE4\xB8\xAD\"'<raw & text>");
  EXPECT_EQ(v["empty"].str(), "");
  EXPECT_TRUE(v["t"].number()->boolValue());
  EXPECT_EQ(v["inf"].number()->doubleValue(), -INFINITY);
  EXPECT_EQ(v["exp"].number()->doubleValue(), 1500.0);
  // A date with no time means midnight: one day of 86400 seconds after 2001-01-01.
  EXPECT_EQ(*v["day"].dateValue(), 978307200.0 + 86400);
  // The two base64 lines join to bytes 0, 1, 2 and 3; the tabs and newlines between them are
  // skipped.
  EXPECT_EQ(*v["data"].bytes(), (Bytes{0, 1, 2, 3}));

  // No <plist> wrapper at all.
  EXPECT_EQ(read(bytesOf("<array><integer>5</integer></array>")).at(0).number()->intValue(), 5);
}

TEST(PropertyListDates, TextFormAcrossCenturies) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {978307200, "2001-01-01T00:00:00Z"},
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {-2208988800.0, "1900-01-01T00:00:00Z"},
      {4102444800.0, "2100-01-01T00:00:00Z"},
      {63113904000.0, "3970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    // Each date is written as XML and searched for as text, then read back to the same second
    // count. Both directions are checked across 1900, before 1970, a leap day, 2100 and far
    // beyond.
    std::string xml = textOf(write(Array{Value::date(c.seconds)}, NSPropertyListXMLFormat_v1_0));
    EXPECT_NE(xml.find(std::string("<date>") + c.text + "</date>"), std::string::npos) << xml;
    EXPECT_EQ(*read(bytesOf(xml)).at(0).dateValue(), c.seconds) << c.text;
  }
}

// A binary property list assembled from raw object encodings, for malformed-input cases.
Bytes assemble(const std::vector<Bytes>& objects, unsigned refSize = 1, std::uint64_t top = 0,
               std::int64_t countOverride = -1, std::int64_t tableOverride = -1) {
  // Layout: the 8-byte "bplist00" header, each object in turn with its start recorded, then the
  // offset table of 4-byte big-endian entries, then a 32-byte trailer.
  Bytes out = bytesOf("bplist00");
  std::vector<std::uint64_t> offsets;
  for (const Bytes& o : objects) {
    offsets.push_back(out.size());
    out.insert(out.end(), o.begin(), o.end());
  }
  std::uint64_t table = out.size();
  const unsigned offsetSize = 4;
  for (std::uint64_t o : offsets)
    for (int i = offsetSize - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(o >> (8 * i)));
  // Trailer bytes 6 and 7 hold the offset and reference sizes. Bytes 8, 16 and 24 start big-endian
  // 8-byte fields for the object count, the top object's index and the table's offset.
  Bytes trailer(32, 0);
  trailer[6] = offsetSize;
  trailer[7] = static_cast<std::uint8_t>(refSize);
  auto put = [&](std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) trailer[at + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  };
  // A negative override keeps the true value, so -1 means that field is left undamaged.
  put(8, countOverride >= 0 ? static_cast<std::uint64_t>(countOverride) : objects.size());
  put(16, top);
  put(24, tableOverride >= 0 ? static_cast<std::uint64_t>(tableOverride) : table);
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

// Builds levels arrays, each pointing refsPerLevel times at the next object by 4-byte reference,
// then one final object. A small file can thus hold a very deep nesting.
Bytes chainOfArrays(std::size_t levels, int refsPerLevel) {
  std::vector<Bytes> objects;
  for (std::size_t i = 0; i < levels; ++i) {
    Bytes o{static_cast<std::uint8_t>(0xA0 | refsPerLevel)};
    for (int r = 0; r < refsPerLevel; ++r) {
      std::uint32_t next = static_cast<std::uint32_t>(i + 1);
      for (int b = 3; b >= 0; --b) o.push_back(static_cast<std::uint8_t>(next >> (8 * b)));
    }
    objects.push_back(o);
  }
  objects.push_back(Bytes{0x08});
  // References are 4 bytes wide to match the pushes above; a 1-byte size could not index 100000
  // objects.
  return assemble(objects, 4);
}

TEST(PropertyListMalformed, ErrorsNeverCrashes) {
  struct Case {
    const char* name;
    Bytes data;
    const char* reason;  // start of the debug description
  } cases[] = {
      {"empty", Bytes(), "Cannot parse a NULL or zero-length data"},
      {"plain text", bytesOf("hello"), "Encountered unexpected character h on line 1"},
      {"only a prolog", bytesOf("<?xml version=\"1.0\"?>"), "Encountered unexpected EOF"},
      {"truncated xml", bytesOf("<plist><dict><key>a</key><string>b"), "Encountered unexpected EOF"},
      {"unclosed dict", bytesOf("<plist><dict><key>a</key><true/>"), "Encountered unexpected EOF while parsing <dict>"},
      {"unknown tag", bytesOf("<plist><thing/></plist>"), "Encountered unknown tag thing on line 1"},
      {"non-key in dict", bytesOf("<plist><dict>\n<string>a</string></dict></plist>"), "Found non-key inside <dict> on line 2"},
      {"key without value", bytesOf("<plist><dict><key>a</key></dict></plist>"), "Value missing for key inside <dict>"},
      {"bad integer", bytesOf("<plist><integer>12ab</integer></plist>"), "Encountered misformatted integer"},
      {"integer too big", bytesOf("<plist><integer>-9223372036854775809</integer></plist>"), "Encountered misformatted integer"},
      {"bad real", bytesOf("<plist><real>1.2.3</real></plist>"), "Encountered misformatted real"},
      {"bad date", bytesOf("<plist><date>2001-13-01T00:00:00Z</date></plist>"), "Could not interpret <date>"},
      {"bad data", bytesOf("<plist><data>AA!A</data></plist>"), "Could not interpret <data>"},
      {"bad entity", bytesOf("<plist><string>&nope;</string></plist>"), "Encountered unknown ampersand-escape sequence"},
      {"surrogate reference", bytesOf("<plist><string>&#xD800;</string></plist>"), "Encountered unparsable character reference"},
      {"invalid utf-8", bytesOf("<plist><string>\xC3(</string></plist>"), "Encountered text that is not UTF-8"},
      {"junk after", bytesOf("<plist><true/></plist><false/>"), "Junk after close tag"},
      {"mismatched close", bytesOf("<plist><string>a</key></string></plist>"), "Encountered unexpected element inside <string>"},
      {"deep xml", bytesOf(std::string("<plist>") + [] {
         // Ten thousand unclosed array tags: the expected reason shows the nesting limit must trip
         // before the missing close tags are noticed.
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "<array>";
         return s;
       }()),
       "Too many nested arrays or dictionaries"},
      {"binary other version", bytesOf("bplist15xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"), "Binary property list has an unsupported version"},
      {"binary too short", bytesOf("bplist00\x08"), "Binary property list is too short"},
      {"bad ref size", [] {
         // The trailer is the last 32 bytes, so size - 25 is trailer byte 7, the reference size,
         // which is set to 0.
         Bytes b = assemble({Bytes{0x08}});
         b[b.size() - 25] = 0;
         return b;
       }(), "Binary property list has invalid offset or reference sizes"},
      {"top out of range", assemble({Bytes{0x08}}, 1, 5), "Binary property list has an invalid offset table"},
      {"count too large", assemble({Bytes{0x08}}, 1, 0, 1000000), "Binary property list has an invalid offset table"},
      {"table past end", assemble({Bytes{0x08}}, 1, 0, -1, 100000), "Binary property list has an invalid offset table"},
      {"missing object", assemble({Bytes{0xA1, 0x05}}), "Binary property list refers to a missing object"},
      {"self-containing array", assemble({Bytes{0xA1, 0x00}}), "Binary property list is nested too deeply"},
      {"deep chain", chainOfArrays(100000, 1), "Binary property list is nested too deeply"},
      {"string past end", assemble({Bytes{0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}}),
       "Binary property list has a truncated string"},
      {"utf-16 past end", assemble({Bytes{0x6F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF}}), "Binary property list has a truncated string"},
      {"data past end", assemble({Bytes{0x44, 1, 2}}), "Binary property list has truncated data"},
      {"container past end", assemble({Bytes{0xAF, 0x12, 0x10, 0, 0, 0, 0}}), "Binary property list has a truncated container"},
      {"bad length marker", assemble({Bytes{0x4F, 0x55}}), "Binary property list has a malformed length"},
      {"number key", assemble({Bytes{0xD1, 1, 2}, Bytes{0x10, 5}, Bytes{0x09}}), "Binary property list has a dictionary key that is not a string"},
      {"huge integer", assemble({Bytes{0x14, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}),
       "Binary property list has an integer beyond 64 bits"},
      {"unknown marker", assemble({Bytes{0x70}}), "Binary property list has an unknown object type"},
  };
  // Every case must give nil and an error in the Cocoa domain with the corrupt-read code. The
  // error's debug description must begin with the listed reason.
  for (const auto& c : cases) {
    ErrorRef error;
    Value v = read(c.data, NSPropertyListImmutable, nullptr, &error);
    EXPECT_TRUE(v.isNil()) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain) << c.name;
    EXPECT_EQ(error->code(), NSPropertyListReadCorruptError) << c.name;
    // rfind from position 0 checks only that the description starts with the reason, so more text
    // may follow.
    EXPECT_EQ(debugText(error).rfind(c.reason, 0), 0u) << c.name << ": " << debugText(error);
  }
}

TEST(PropertyListMalformed, RandomDamageToValidFilesNeverCrashes) {
  // The fixed seed makes the same damage every run, so any failure can be repeated.
  std::mt19937 rng(20240611);
  for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
    const Bytes good = write(sampleDocument(), format);
    ASSERT_FALSE(good.empty());
    for (int round = 0; round < 3000; ++round) {
      Bytes damaged = good;
      // One to four edits, each either overwriting a byte, cutting the data just after a byte, or
      // deleting one byte.
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        // Taken modulo the current size, which earlier edits may have shrunk.
        std::size_t at = rng() % damaged.size();
        switch (rng() % 3) {
          case 0: damaged[at] = static_cast<std::uint8_t>(rng()); break;
          case 1: damaged.resize(at + 1); break;
          default: damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(at)); break;
        }
        // resize(at + 1) always leaves a byte, but erasing the last byte can empty the data.
        // Refilling keeps rng() % size from dividing by zero on the next edit.
        if (damaged.empty()) damaged.push_back('<');
      }
      ErrorRef error;
      Value v = read(damaged, NSPropertyListMutableContainers, nullptr, &error);
      // Damage may still leave a readable list; the only rule is that nil comes with an error and
      // a value comes without one.
      EXPECT_TRUE(v.isNil() == static_cast<bool>(error));
    }
  }
}

TEST(PropertyListWriting, ValuesAPropertyListCannotHold) {
  struct Case {
    Value v;
    const char* reason;
  } cases[] = {
      {Value(), "Property list invalid for format: 100 (property lists cannot contain objects of type 'nil')"},
      {Array{Value::null()}, "Property list invalid for format: 100 (property lists cannot contain objects of type 'CFNull')"},
      {Dictionary{{"o", Value(std::make_shared<objc::Object>())}},
       "Property list invalid for format: 100 (property lists cannot contain objects of type 'NSObject')"},
      {Dictionary{{1, "v"}},
       "Property list invalid for format: 100 (property list dictionaries may only have keys which are CFStrings, not 'CFNumber')"},
  };
  // Each value must fail in both forms. Only the XML call's error is checked in detail; the binary
  // call passes no error output.
  for (const auto& c : cases) {
    ErrorRef error;
    EXPECT_TRUE(write(c.v, NSPropertyListXMLFormat_v1_0, &error).empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSPropertyListWriteStreamError);
    EXPECT_EQ(debugText(error), c.reason);
    EXPECT_TRUE(write(c.v, NSPropertyListBinaryFormat_v1_0).empty());
  }
  // An array that holds itself: writing it must fail with a nesting error instead of returning
  // data.
  Array loop;
  loop.addObject(loop);
  ErrorRef error;
  EXPECT_TRUE(write(loop, NSPropertyListBinaryFormat_v1_0, &error).empty());
  EXPECT_NE(debugText(error).find("too many nested"), std::string::npos);
  loop.removeAllObjects();
}

// libplist is an independent implementation of both forms: what we write it must read, and
// what it writes we must read.
struct LibPlist {
  // Owns one libplist tree and frees it on scope exit, including the early return of a failed
  // ASSERT.
  plist_t node = nullptr;
  ~LibPlist() {
    if (node) plist_free(node);
  }
};

TEST(PropertyListInterop, AnotherImplementationReadsOursAndWeReadItsOutput) {
  Dictionary doc{{"name", "caf\xC3\xA9 \xF0\x9F\x98\x80"}, {"n", -5}, {"big", 70000}, {"pi", 3.25}, {"yes", true},
                 {"list", Array{"a", Value::data(bytesOf("xyz"))}}, {"when", Value::date(978307200 + 3600)}};
  for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
    Bytes ours = write(doc, format);
    LibPlist theirs;
    // libplist tells XML from binary by itself, so one call reads either of our formats.
    plist_from_memory(reinterpret_cast<const char*>(ours.data()), static_cast<std::uint32_t>(ours.size()), &theirs.node);
    ASSERT_NE(theirs.node, nullptr) << format;
    ASSERT_EQ(plist_get_node_type(theirs.node), PLIST_DICT);
    char* s = nullptr;
    plist_get_string_val(plist_dict_get_item(theirs.node, "name"), &s);
    EXPECT_EQ(std::string(s ? s : ""), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // plist_get_string_val hands back a heap copy that the caller frees.
    free(s);
    std::uint64_t n = 0;
    // The integer is fetched as unsigned and cast back; -5 keeps its two's-complement bits through
    // the round trip.
    plist_get_uint_val(plist_dict_get_item(theirs.node, "n"), &n);
    EXPECT_EQ(static_cast<std::int64_t>(n), -5);
    double pi = 0;
    plist_get_real_val(plist_dict_get_item(theirs.node, "pi"), &pi);
    EXPECT_EQ(pi, 3.25);
    std::int32_t sec = 0, usec = 0;
    plist_get_date_val(plist_dict_get_item(theirs.node, "when"), &sec, &usec);
    // The test expects libplist's date seconds to count from 2001-01-01, so 978307200 + 3600 reads
    // as 3600.
    EXPECT_EQ(sec, 3600);

    // And back: its own encoding of the same tree, read by us.
    char* out = nullptr;
    std::uint32_t length = 0;
    // libplist re-encodes in the same format it just read, so each of our readers meets the other
    // implementation's output.
    if (format == NSPropertyListXMLFormat_v1_0)
      plist_to_xml(theirs.node, &out, &length);
    else
      plist_to_bin(theirs.node, &out, &length);
    ASSERT_NE(out, nullptr);
    Bytes theirsBytes(out, out + length);
    free(out);
    ErrorRef error;
    Value back = read(theirsBytes, NSPropertyListImmutable, nullptr, &error);
    EXPECT_TRUE(back.isEqual(doc)) << debugText(error) << " " << back.description();
  }
}

class PropertyListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place and creates the folder, so each test gets a fresh
    // folder, which TearDown removes with all its contents.
    char pattern[] = "/tmp/plist-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(PropertyListFiles, WriteAndReadBackBothWays) {
  Dictionary doc{{"a", 1}, {"b", Array{"x"}}};
  // Both atomic and direct writes, in both formats, each followed by a read that must report the
  // format just written. The same path is overwritten every time.
  for (bool atomically : {true, false}) {
    for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
      std::string path = dir_ + "/prefs.plist";
      ErrorRef error;
      ASSERT_TRUE(PropertyListSerialization::writeToFile(doc, path, atomically, format, &error)) << debugText(error);
      NSPropertyListFormat seen{};
      Value back = PropertyListSerialization::readFromFile(path, NSPropertyListImmutable, &seen, &error);
      EXPECT_TRUE(back.isEqual(doc));
      EXPECT_EQ(seen, format);
    }
  }
  // Nothing but the file itself is left in the folder (no temporary files).
  std::size_t entries = 0;
  // Only prefs.plist should be counted; a temporary file left by an atomic write would make two.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(PropertyListFiles, FailuresAreErrors) {
  ErrorRef error;
  // A missing file maps to the no-such-file read code, not to a corrupt list.
  EXPECT_TRUE(PropertyListSerialization::readFromFile(dir_ + "/missing.plist", 0, nullptr, &error).isNil());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileReadNoSuchFileError);

  error.reset();
  // Reading a folder as a file fails as well; only the presence of an error is checked.
  EXPECT_TRUE(PropertyListSerialization::readFromFile(dir_, 0, nullptr, &error).isNil());
  EXPECT_TRUE(error);

  // A truncated list on disk gives the same corrupt-read code as one in memory.
  std::FILE* f = std::fopen((dir_ + "/bad.plist").c_str(), "w");
  std::fputs("<plist><dict>", f);
  std::fclose(f);
  error.reset();
  EXPECT_TRUE(PropertyListSerialization::readFromFile(dir_ + "/bad.plist", 0, nullptr, &error).isNil());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), NSPropertyListReadCorruptError);

  for (bool atomically : {true, false}) {
    error.reset();
    // A path under folders that do not exist must fail in both write modes.
    EXPECT_FALSE(PropertyListSerialization::writeToFile(Dictionary{{"a", 1}}, dir_ + "/no/such/dir/x.plist", atomically,
                                                        NSPropertyListXMLFormat_v1_0, &error));
    EXPECT_TRUE(error);
    error.reset();
    // A value no property list can hold fails with the write-stream code, and no file is left at
    // the path in either mode.
    EXPECT_FALSE(PropertyListSerialization::writeToFile(Array{Value::null()}, dir_ + "/null.plist", atomically,
                                                        NSPropertyListXMLFormat_v1_0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSPropertyListWriteStreamError);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/null.plist"));
  }
}

}  // namespace
}  // namespace ns
