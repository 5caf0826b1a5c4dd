// The gateway's JSON model codec: the encoder's text for every kind of value and place, the
// decoder's mapping by declared property types, the typed number boxes, and the failures that
// come back as errors instead of escaping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RpcTestSupport.h"
#include "platform/core/Log.h"
#include "platform/foundation/JSONSerialization.h"
#include "rpc/DTJsonDecoder.h"
#include "rpc/DTJsonEncoder.h"
#include "rpc/DTJsonHelper.h"
#include "rpc/DTNumber.h"

using namespace rpctest;

namespace {

// Goes through the shared encoder; the cases show that nil and a date on its own give empty text.
std::string encode(const ns::Value& v) { return DTJsonEncoder::encoder()->encodeObject(v); }

// A box is created empty and filled by the given DTNumber initialiser, so each test picks the
// stored number type (int, double, bool and so on).
template <class Box>
std::shared_ptr<Box> makeBox(const std::function<void(DTNumber&)>& init) {
  auto b = std::make_shared<Box>();
  init(*b);
  return b;
}

// Parses with the platform JSON reader, fails the test if that yields nil, then maps the result
// onto RpcProfile with no element class; decoder failures go to the optional error.
std::shared_ptr<RpcProfile> decodeProfile(const std::string& json, ns::ErrorRef* error = nullptr) {
  ns::Value parsed = ns::JSONSerialization::JSONObjectWithData(json);
  EXPECT_FALSE(parsed.isNil()) << json;
  return DTJsonDecoder().decodeWithClass(RpcProfile::class_(), nullptr, parsed, error).as<RpcProfile>();
}

}  // namespace

// --- encoder ------------------------------------------------------------------------------------

TEST(DTJsonEncoder, WritesValuesInEveryPlace) {
  // One box is reused in several places to show that placement decides its text: bare in an array,
  // but wrapped as {"number":5} as a dictionary value or on its own.
  auto box = makeBox<DTInteger>([](DTNumber& b) { b.initWithInt(5); });
  auto item = std::make_shared<RpcItem>();
  item->name = "x";
  item->count = 2;
  // The cases pin these rules: an empty model still writes its non-optional string ("city":"") and
  // scalar (count 0), booleans become 1 and 0, null is "null" in an array but {} as a dictionary
  // value, dates become milliseconds, and numbers parsed from text keep their written form, as
  // with "1.10".
  struct Case {
    const char* what;
    ns::Value value;
    const char* json;
  } cases[] = {
      {"empty array", ns::Array{}, "[]"},
      {"empty dictionary", ns::Dictionary{}, "{}"},
      {"model without set properties", std::make_shared<RpcAddress>(), "{\"city\":\"\"}"},
      {"item with nothing set", std::make_shared<RpcItem>(), "{\"count\":0}"},
      {"nested containers", ns::Array{1, ns::Array{2, 3}, ns::Dictionary{}, ns::Array{}}, "[1,[2,3],{},[]]"},
      {"booleans in an array", ns::Array{true, false}, "[1,0]"},
      {"null in an array", ns::Array{ns::Value::null()}, "[null]"},
      {"null as a dictionary value", ns::Dictionary{{"k", ns::Value::null()}}, "{\"k\":{}}"},
      {"numbers", ns::Array{-7, 2.5, ns::Value(ns::Number::fromUInt(18446744073709551615ull))},
       "[-7,2.5,18446744073709551615]"},
      {"a number from an answer, as it was written",
       ns::JSONSerialization::JSONObjectWithData(std::string_view("[20240601123456789012,1.10]")),
       "[20240601123456789012,1.10]"},
      {"box in an array", ns::Array{box}, "[5]"},
      {"box as a dictionary value", ns::Dictionary{{"b", box}}, "{\"b\":{\"number\":5}}"},
      {"box on its own", box, "{\"number\":5}"},
      {"date in an array (milliseconds)", ns::Array{ns::Value::date(86400.5)}, "[86400500]"},
      {"a date on its own", ns::Value::date(1), ""},
      {"text on its own is a model without properties", "abc", "{}"},
      {"a number on its own likewise", 3, "{}"},
      {"model in an array", ns::Array{item}, "[{\"name\":\"x\",\"count\":2}]"},
      {"dictionary keys unescaped, in insertion order",
       ns::Dictionary{{"z\"", 1}, {"a", ns::Array{}}}, "{\"z\"\":1,\"a\":[]}"},
      {"nil", ns::Value(), ""},
  };
  // The description is streamed with each check, so a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(encode(c.value), c.json) << c.what;
}

TEST(DTJsonEncoder, EscapesTextAsTheGatewayReadsIt) {
  DTJsonEncoder encoder;
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\","},
      {"tab\tquote\"", "\"tab\\tquote\\\"\","},
      {std::string("\x01", 1), "\"\\u0001\","},
      {std::string("nul\0end", 7), "\"nul\\u0000end\","},
      {"\b\f\n\r\\", "\"\\b\\f\\n\\r\\\\\","},
      {"a/b\x7f", "\"a/b\x7f\","},
      {"中文é", "\"中文é\","},
      {"", "\"\","},
  };
  for (const auto& c : cases) EXPECT_EQ(encoder.jsonValueFrom(c.text), c.json) << c.text;
}

// The expected text lists the RpcProfile properties before company; every scalar is written even
// at zero, empty byCode and plain are written as {} and [], and properties left unset or null
// (anything, mutableList, amount, label) are left out.
TEST(DTJsonEncoder, WritesModelsByDeclaredPropertiesInheritedFirst) {
  auto home = std::make_shared<RpcAddress>();
  home->city = "Hangzhou";
  auto e = std::make_shared<RpcEmployee>();
  e->flag = true;
  e->i32 = -3;
  e->name = "b";
  e->home = home;
  e->items = ns::Array{ns::Value::null(), 1};
  e->anything = ns::Value::null();  // null properties are left out
  // Two seconds is written as 2000, since dates go out in milliseconds.
  e->when = ns::Value::date(2);
  // A box held in a model property is written as its bare number, unlike the {"number":…} form it
  // takes as a dictionary value.
  e->boxed = makeBox<DTInteger>([](DTNumber& b) { b.initWithInt(9); });
  e->company = "c";
  EXPECT_EQ(encode(e),
            "{\"flag\":1,\"c8\":0,\"u8\":0,\"s16\":0,\"u16\":0,\"i32\":-3,\"u32\":0,\"i64\":0,\"u64\":0,\"f\":0,"
            "\"d\":0,\"name\":\"b\",\"home\":{\"city\":\"Hangzhou\"},\"items\":[null,1],\"byCode\":{},\"plain\":[],"
            "\"when\":2000,\"boxed\":9,\"company\":\"c\"}");
}

// A leading "is" is removed only when an uppercase letter follows, and that letter is lowercased:
// "isHidden" becomes "hidden", while "is", "island" and "isx" stay as they are.
TEST(DTJsonEncoder, NormalisesBooleanPropertyNames) {
  struct Case {
    const char* name;
    const char* normal;
  } cases[] = {{"isHidden", "hidden"}, {"isA", "a"}, {"is", "is"}, {"island", "island"}, {"isx", "isx"}, {"name", "name"}};
  for (const auto& c : cases) EXPECT_EQ(DTJsonEncoder::normalizePropertyName(c.name), c.normal);
}

// --- decoder ------------------------------------------------------------------------------------

TEST(DTJsonDecoder, MapsEveryDeclaredPropertyType) {
  ns::ErrorRef error;
  // Each scalar takes a JSON number at its declared width; items and byCode decode their values to
  // RpcItem through the declared element class, "count":"2" is converted from text, and
  // "boxed":"12abc" keeps the leading digits.
  auto p = decodeProfile(R"({"flag":true,"c8":-5,"u8":200,"s16":-300,"u16":60000,"i32":-70000,"u32":4000000000,
      "i64":-9007199254740993,"u64":18446744073709551615,"f":1.5,"d":-2.25,"name":"n","home":{"city":"Shanghai","zip":"200000"},
      "items":[{"name":"a","count":1},{"name":"b","count":"2"}],"byCode":{"x":{"count":7}},"plain":[1,2],
      "anything":12,"when":86400000,"mutableList":[1,2,3],"amount":3.5,"boxed":"12abc","label":5})", &error);
  ASSERT_TRUE(p) << (error ? error->description() : "");
  EXPECT_TRUE(p->flag);
  EXPECT_EQ(p->c8, -5);
  EXPECT_EQ(p->u8, 200);
  EXPECT_EQ(p->s16, -300);
  EXPECT_EQ(p->u16, 60000);
  EXPECT_EQ(p->i32, -70000);
  EXPECT_EQ(p->u32, 4000000000u);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this checks the decoder keeps
  // large integers out of floating point.
  EXPECT_EQ(p->i64, -9007199254740993LL);
  EXPECT_EQ(p->u64, 18446744073709551615ull);
  EXPECT_FLOAT_EQ(p->f, 1.5f);
  EXPECT_DOUBLE_EQ(p->d, -2.25);
  EXPECT_EQ(p->name.value_or(""), "n");
  ASSERT_TRUE(p->home);
  EXPECT_EQ(p->home->city, "Shanghai");
  EXPECT_EQ(p->home->zip.value_or(""), "200000");
  ASSERT_EQ(p->items.count(), 2u);
  auto second = p->items.at(1).as<RpcItem>();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name.value_or(""), "b");
  EXPECT_EQ(second->count, 2);  // numeric text into an int
  auto x = p->byCode["x"].as<RpcItem>();
  ASSERT_TRUE(x);
  EXPECT_EQ(x->count, 7);
  EXPECT_EQ(p->plain.count(), 0u) << "no element class declared: left untouched";
  EXPECT_TRUE(p->anything.isEqual(12));
  // JSON dates are milliseconds: 86400000 becomes a date of 86400 seconds.
  ASSERT_TRUE(p->when.isDate());
  EXPECT_DOUBLE_EQ(*p->when.dateValue(), 86400.0);  // one day after 1970-01-01 00:00:00 UTC
  ASSERT_TRUE(p->mutableList.isArray());
  EXPECT_EQ(p->mutableList.array()->count(), 0u) << "created empty, nothing copied";
  ASSERT_TRUE(p->amount);
  EXPECT_DOUBLE_EQ(p->amount->doubleValue(), 3.5);
  ASSERT_TRUE(p->boxed);
  EXPECT_EQ(p->boxed->intValue(), 12);
  EXPECT_EQ(p->label.value_or(""), "5") << "a number for a string property is assigned as is and read as text";
}

// Numeric text is converted by the property's type character and wraps to its width: "300" into a
// signed char gives 300 - 256 = 44, "200" gives -56, "-1" fills every bit of an unsigned type,
// "70000" into a short gives 70000 - 65536 = 4464; leading spaces are skipped, trailing junk is
// ignored and non-numeric text gives 0.
TEST(DTJsonDecoder, ReadsNumericTextByTypeCharacter) {
  struct Case {
    const char* member;
    const char* text;
    std::function<bool(const RpcProfile&)> check;
  } cases[] = {
      {"c8", "300", [](const RpcProfile& p) { return p.c8 == 44; }},
      {"c8", "200", [](const RpcProfile& p) { return p.c8 == -56; }},
      {"u8", "-1", [](const RpcProfile& p) { return p.u8 == 255; }},
      {"s16", "70000", [](const RpcProfile& p) { return p.s16 == 4464; }},
      {"u16", "-1", [](const RpcProfile& p) { return p.u16 == 65535; }},
      {"i32", " 42xyz", [](const RpcProfile& p) { return p.i32 == 42; }},
      {"i32", "abc", [](const RpcProfile& p) { return p.i32 == 0; }},
      {"u32", "-1", [](const RpcProfile& p) { return p.u32 == 4294967295u; }},
      {"i64", "9007199254740993", [](const RpcProfile& p) { return p.i64 == 9007199254740993LL; }},
      {"u64", "-1", [](const RpcProfile& p) { return p.u64 == std::numeric_limits<std::uint64_t>::max(); }},
      {"f", "1e3", [](const RpcProfile& p) { return p.f == 1000.0f; }},
      {"d", "-0.125", [](const RpcProfile& p) { return p.d == -0.125; }},
      {"flag", "1", [](const RpcProfile& p) { return !p.flag; }},  // "B" is not read from text
      {"anything", "42", [](const RpcProfile& p) { return p.anything.isNil(); }},  // nor "@"
  };
  for (const auto& c : cases) {
    // Each value is sent as a JSON string, so only the text-conversion path is exercised.
    auto p = decodeProfile(std::string("{\"") + c.member + "\":\"" + c.text + "\"}");
    ASSERT_TRUE(p);
    EXPECT_TRUE(c.check(*p)) << c.member << " from \"" << c.text << "\"";
  }
}

// A null, a value of the wrong JSON type or an unknown member ("zzz") leaves the property at its
// default instead of failing the decode.
TEST(DTJsonDecoder, MissingNullAndMismatchedMembersLeavePropertiesUntouched) {
  auto p = decodeProfile(R"({"i32":null,"name":null,"home":null,"items":"not an array","f":[1],"zzz":1})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->i32, 0);
  EXPECT_FALSE(p->name);
  EXPECT_FALSE(p->home);
  EXPECT_EQ(p->items.count(), 0u);
  EXPECT_EQ(p->f, 0.0f);
}

// NSString and NSDictionary without an element class return the value as given; NSArray decodes
// each item with the element class and drops the ones that come back nil; NSDate converts
// milliseconds and rejects text; NSNumber accepts numeric text; a null class or nil value gives
// nil.
TEST(DTJsonDecoder, DispatchesByClass) {
  DTJsonDecoder d;
  auto cls = [](const char* name) { return objc::getClass(name); };
  EXPECT_TRUE(d.decodeWithClass(cls("NSString"), nullptr, 7).isEqual(7)) << "the value unchanged, whatever its type";
  EXPECT_TRUE(d.decodeWithClass(cls("NSDictionary"), nullptr, ns::Dictionary{{"a", 1}}).isEqual(ns::Dictionary{{"a", 1}}));
  EXPECT_EQ(d.decodeWithClass(cls("NSArray"), nullptr, ns::Array{1, 2}).array()->count(), 0u)
      << "without an element class every item decodes to nothing";
  EXPECT_TRUE(d.decodeWithClass(cls("NSArray"), cls("NSString"), ns::Array{1, "a"}).isEqual(ns::Array{1, "a"}));
  // "x" decodes to nothing and is dropped; 1000 milliseconds becomes a date of 1 second.
  EXPECT_TRUE(d.decodeWithClass(cls("NSArray"), cls("NSDate"), ns::Array{"x", 1000}).isEqual(ns::Array{ns::Value::date(1)}))
      << "items that decode to nothing are dropped";
  EXPECT_TRUE(d.decodeWithClass(cls("NSDate"), nullptr, 86400000).isEqual(ns::Value::date(86400)));
  EXPECT_TRUE(d.decodeWithClass(cls("NSDate"), nullptr, "1").isNil());
  EXPECT_TRUE(d.decodeWithClass(cls("NSNumber"), nullptr, 4).isEqual(4));
  EXPECT_TRUE(d.decodeWithClass(cls("NSNumber"), nullptr, "4.5").isEqual(4.5)) << "numeric text read as a number";
  EXPECT_TRUE(d.decodeWithClass(nullptr, nullptr, 1).isNil());
  EXPECT_TRUE(d.decodeWithClass(cls("NSString"), nullptr, ns::Value()).isNil());
  // With an element class, each dictionary value is decoded as that class under its key.
  auto items = d.decodeWithClass(cls("NSDictionary"), RpcItem::class_(), ns::Dictionary{{"k", ns::Dictionary{{"count", 3}}}});
  ASSERT_TRUE(items["k"].as<RpcItem>());
  EXPECT_EQ(items["k"].as<RpcItem>()->count, 3);
}

// Type names come in three forms: a scalar code such as "B", an object type @"Class" and a bare
// class name; unknown classes give nil without an error, and boxes wrap like their C types: 511
// into DTByte gives 511 - 256 = 255, -1 into DTCharacter gives 65535, "40000" into DTShort gives
// 40000 - 65536 = -25536.
TEST(DTJsonDecoder, DecodesResultTypeNames) {
  DTJsonDecoder d;
  struct Case {
    const char* type;
    ns::Value json;
    std::function<bool(const ns::Value&)> check;
  } cases[] = {
      {"B", true, [](const ns::Value& v) { return v.as<DTBoolean>() && v.as<DTBoolean>()->boolValue(); }},
      {"B", 1, [](const ns::Value& v) { return v.as<DTBoolean>() && v.as<DTBoolean>()->boolValue(); }},
      {"B", "1", [](const ns::Value& v) { return v.as<DTBoolean>() && v.as<DTBoolean>()->boolValue(); }},
      {"B", "NO", [](const ns::Value& v) { return v.as<DTBoolean>() && !v.as<DTBoolean>()->boolValue(); }},
      {"B", ns::Array{}, [](const ns::Value& v) { return v.isNil(); }},
      {"@\"NSString\"", "s", [](const ns::Value& v) { return v.isEqual("s"); }},
      {"NSString", "s", [](const ns::Value& v) { return v.isEqual("s"); }},
      {"@\"RpcItem\"", ns::Dictionary{{"count", 4}}, [](const ns::Value& v) { return v.as<RpcItem>()->count == 4; }},
      {"RpcItem", ns::Dictionary{{"count", 5}}, [](const ns::Value& v) { return v.as<RpcItem>()->count == 5; }},
      {"NoSuchClass", 1, [](const ns::Value& v) { return v.isNil(); }},
      {"@\"NoSuchClass\"", 1, [](const ns::Value& v) { return v.isNil(); }},
      {"DTByte", 511, [](const ns::Value& v) { return v.as<DTByte>()->intValue() == 255; }},
      {"DTCharacter", -1, [](const ns::Value& v) { return v.as<DTCharacter>()->intValue() == 65535; }},
      {"DTShort", "40000", [](const ns::Value& v) { return v.as<DTShort>()->intValue() == -25536; }},
      {"DTInteger", "12abc", [](const ns::Value& v) { return v.as<DTInteger>()->intValue() == 12; }},
      {"DTLong", "9007199254740993", [](const ns::Value& v) { return v.as<DTLong>()->longLongValue() == 9007199254740993LL; }},
      {"DTFloat", "0.5", [](const ns::Value& v) { return v.as<DTFloat>()->floatValue() == 0.5f; }},
      {"DTDouble", 0.25, [](const ns::Value& v) { return v.as<DTDouble>()->doubleValue() == 0.25; }},
      {"DTDouble", ns::Dictionary{}, [](const ns::Value& v) { return v.isNil(); }},
  };
  for (const auto& c : cases) {
    ns::ErrorRef error;
    ns::Value v = d.decodeWithClassName(c.type, nullptr, c.json, &error);
    // No case here reports an error, even the ones that give nil.
    EXPECT_FALSE(error) << c.type;
    EXPECT_TRUE(c.check(v)) << c.type << " from " << c.json.description();
  }
}

TEST(DTJsonDecoder, InputThatCannotBeMappedIsAnError) {
  DTJsonDecoder d;
  // An object whose padding makes 65,537 values.
  std::string tooManyValues = "{\"pad\":[0";
  for (int i = 0; i < 65535; ++i) tooManyValues += ",0";
  tooManyValues += "]}";
  struct Case {
    const char* what;
    std::function<ns::Value(ns::ErrorRef*)> decode;
    long code;
    const char* exception;
    const char* reason;
  } cases[] = {
      {"dictionary of items from an array",
       [&](ns::ErrorRef* e) { return d.decodeDictionaryWithElementClass(RpcItem::class_(), ns::Array{}, e); },
       DTJsonDecoderClassCastError, "NSClassCastExpcetion", "The parameter 'object' MUST be a subclass of NSDictionary."},
      {"a model property whose dictionary member is an array",
       [&](ns::ErrorRef* e) {
         // A type mismatch inside a nested dictionary property fails the whole decode with a
         // class-cast error instead of just skipping that property.
         return d.decodeWithClass(RpcProfile::class_(), nullptr, ns::Dictionary{{"byCode", ns::Array{1}}}, e);
       },
       DTJsonDecoderClassCastError, "NSClassCastExpcetion", "The parameter 'object' MUST be a subclass of NSDictionary."},
      {"an object from nothing", [&](ns::ErrorRef* e) { return d.decodeObjectOfClass(RpcItem::class_(), ns::Value(), e); },
       DTJsonDecoderInvalidArgumentError, "NSInvalidArgumentException", "The parameter json is nil."},
      {"a class without a factory", [&](ns::ErrorRef* e) { return d.decodeObjectOfClass(objc::getClass("NSURL"), 1, e); },
       DTJsonDecoderCannotInitializeError, "NSMallocException", "The class \"NSURL\" cannot be initialized."},
      {"a number from a dictionary",
       [&](ns::ErrorRef* e) { return d.decodeObjectOfClass(objc::getClass("NSNumber"), ns::Dictionary{}, e); },
       DTJsonDecoderCannotInitializeError, "NSMallocException", "The class \"NSNumber\" cannot be initialized."},
      {"text that is not JSON",
       [&](ns::ErrorRef* e) { return d.decodeWithClassFromJSONString(RpcItem::class_(), nullptr, "{nope", e); },
       DTJsonDecoderInvalidJSONError, "NSGenericException", "The specified string is not a valid JSON string"},
      // Refused before it is parsed: more values than any reply makes.
      {"text of too many JSON values",
       [&](ns::ErrorRef* e) { return d.decodeWithClassFromJSONString(RpcItem::class_(), nullptr, tooManyValues, e); },
       DTJsonDecoderInvalidJSONError, "NSGenericException", "The specified string is not a valid JSON string"},
  };
  // Each failure comes back as nil plus an error in DTJsonDecoderErrorDomain carrying a code, the
  // exception name under DTJsonExceptionNameKey and the reason as its localized description;
  // nothing is thrown out of the decoder.
  for (const auto& c : cases) {
    ns::ErrorRef error;
    EXPECT_TRUE(c.decode(&error).isNil()) << c.what;
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->domain(), DTJsonDecoderErrorDomain);
    EXPECT_EQ(error->code(), c.code) << c.what;
    EXPECT_EQ(error->userInfo()[DTJsonExceptionNameKey].str(), c.exception) << c.what;
    EXPECT_EQ(error->localizedDescription(), c.reason) << c.what;
  }
}

// Empty text and a null class both give nil; a successful parse logs the dictionary after "dict:",
// and a parse failure logs a "-JSONValue failed" line.
TEST(DTJsonDecoder, DecodesFromTextAndLogsWhatItParsed) {
  ns::LogCapture log;
  DTJsonDecoder d;
  EXPECT_TRUE(d.decodeWithClassFromJSONString(RpcItem::class_(), nullptr, "").isNil());
  EXPECT_TRUE(d.decodeWithClassFromJSONString(nullptr, nullptr, "{}").isNil());
  auto item = d.decodeWithClassFromJSONString(RpcItem::class_(), nullptr, R"({"count":8})").as<RpcItem>();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->count, 8);
  EXPECT_TRUE(log.contains("dict:")) << "a successful parse is logged";
  ns::ErrorRef error;
  // The result is ignored; only the logged line is checked.
  d.decodeWithClassFromJSONString(RpcItem::class_(), nullptr, "[1,", &error);
  EXPECT_TRUE(log.contains("-JSONValue failed. Error is: "));
}

TEST(DTJsonDecoder, NullObjectOffersNullToEveryProperty) {
  // A JSON null for the whole object still creates the model and offers null to each property;
  // only untyped object properties accept it.
  auto p = DTJsonDecoder().decodeWithClass(RpcProfile::class_(), nullptr, ns::Value::null()).as<RpcProfile>();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->anything.isNull()) << "an untyped property takes the null";
  EXPECT_EQ(p->i32, 0) << "a scalar cannot and keeps its value";
}

TEST(DTJsonDecoder, TypedSetters) {
  DTJsonDecoder d;
  RpcProfile p;
  ns::ErrorRef error;
  // setNumberValue takes numbers and numeric text, reading "12abc" as 12 just like the decoder.
  EXPECT_TRUE(d.setNumberValue(7, "i32", p));
  EXPECT_EQ(p.i32, 7);
  EXPECT_TRUE(d.setNumberValue("12abc", "i64", p));
  EXPECT_EQ(p.i64, 12);
  EXPECT_TRUE(d.setStringValue("s", "name", p));
  EXPECT_EQ(p.name.value_or(""), "s");
  EXPECT_TRUE(d.setDateValue(86400000, "when", p));
  EXPECT_DOUBLE_EQ(*p.when.dateValue(), 86400000.0) << "seconds, unlike the decoding road";
  struct Case {
    std::function<bool()> call;
  } mismatches[] = {
      {[&] { return d.setNumberValue(ns::Array{}, "i32", p, &error); }},
      {[&] { return d.setStringValue(3, "name", p, &error); }},
      {[&] { return d.setDateValue("1", "when", p, &error); }},
  };
  for (const auto& c : mismatches) {
    // Cleared before each call so every mismatch has to set its own error.
    error.reset();
    EXPECT_FALSE(c.call());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Property type not matched.");
  }
}

// Quotes, a tab, UTF-8 text, the largest uint64, 0.1 and a fractional date all have to survive the
// round trip for the re-encoded text to match exactly.
TEST(DTJsonDecoder, RoundTripsAModelThroughTheEncoder) {
  auto home = std::make_shared<RpcAddress>();
  home->city = "Beijing";
  auto item = std::make_shared<RpcItem>();
  item->name = "\"quoted\"\ttab";
  item->count = 3;
  auto e = std::make_shared<RpcEmployee>();
  e->flag = true;
  e->c8 = -1;
  e->u64 = 18446744073709551615ull;
  e->d = 0.1;
  e->home = home;
  e->items = ns::Array{item};
  e->byCode = ns::Dictionary{{"k", item}};
  e->when = ns::Value::date(1234.5);
  e->company = "中文";
  std::string text = encode(e);
  ns::ErrorRef error;
  auto back = DTJsonDecoder().decodeWithClassFromJSONString(RpcEmployee::class_(), nullptr, text, &error).as<RpcEmployee>();
  ASSERT_TRUE(back) << text;
  // Comparing re-encoded text checks every property at once, including those that are written at
  // their defaults.
  EXPECT_EQ(encode(back), text);
  EXPECT_EQ(back->items.at(0).as<RpcItem>()->name.value_or(""), "\"quoted\"\ttab");
}

// --- helper and boxes ---------------------------------------------------------------------------

TEST(DTJsonHelper, ReadsTypeTextsAndElementClasses) {
  // typeStringForProperty gives the runtime type encoding: one letter for scalars ("B" bool, "c"
  // char, "Q" unsigned long long, "d" double), @"Class" for typed objects and a bare "@" for
  // untyped ones.
  auto cls = RpcProfile::class_();
  struct Case {
    const char* property;
    const char* type;
  } cases[] = {{"flag", "B"}, {"c8", "c"}, {"u64", "Q"}, {"d", "d"}, {"name", "@\"NSString\""}, {"home", "@\"RpcAddress\""},
               {"items", "@\"NSArray\""}, {"anything", "@"}, {"when", "@\"NSDate\""}, {"boxed", "@\"DTInteger\""}};
  for (const auto& c : cases) {
    const objc::Property* p = cls->propertyNamed(c.property);
    ASSERT_TRUE(p) << c.property;
    EXPECT_EQ(DTJsonHelper::typeStringForProperty(*p), c.type) << c.property;
  }
  RpcEmployee e;
  EXPECT_EQ(DTJsonHelper::elementClassForContainer("items", e), RpcItem::class_()) << "inherited declaration";
  // plain declares no element class, so the lookup gives nullptr.
  EXPECT_EQ(DTJsonHelper::elementClassForContainer("plain", e), nullptr);
}

// -1.75 truncates toward zero to -1 for integer reads, -1 as an unsigned char wraps to 255, any
// nonzero value is true and the text keeps the fraction.
TEST(DTNumber, BoxesReadAndCompareTheirNumbers) {
  auto b = makeBox<DTNumber>([](DTNumber& n) { n.initWithDouble(-1.75); });
  EXPECT_EQ(b->intValue(), -1);
  EXPECT_EQ(b->charValue(), -1);
  EXPECT_EQ(b->unsignedCharValue(), 255);
  EXPECT_FLOAT_EQ(b->floatValue(), -1.75f);
  EXPECT_TRUE(b->boolValue());
  EXPECT_EQ(b->stringValue(), "-1.75");
  EXPECT_EQ(b->description(), "-1.75");
  auto t = makeBox<DTNumber>([](DTNumber& n) { n.initWithBool(true); });
  EXPECT_EQ(t->description(), "1");
  auto u = makeBox<DTNumber>([](DTNumber& n) { n.initWithUnsignedLongLong(18446744073709551615ull); });
  EXPECT_EQ(u->unsignedLongLongValue(), 18446744073709551615ull);

  auto one = makeBox<DTNumber>([](DTNumber& n) { n.initWithInt(1); });
  auto alsoOne = makeBox<DTNumber>([](DTNumber& n) { n.initWithDouble(1.0); });
  auto two = makeBox<DTNumber>([](DTNumber& n) { n.initWithShort(2); });
  // compare gives -1, 0 or 1 by numeric value, whatever type was stored: int 1 against short 2.
  EXPECT_EQ(one->compare(*two), -1);
  EXPECT_EQ(two->compare(*one), 1);
  EXPECT_TRUE(one->isEqualToNumber(*alsoOne));
  EXPECT_TRUE(one->isEqual(ns::Value(1))) << "a box equals a plain number of the same value";
  EXPECT_FALSE(one->isEqual(static_cast<const objc::Object&>(*alsoOne))) << "but never another box";
  EXPECT_FALSE(one->isEqual(ns::Value("1")));
  // A default box holds no number: its description is "(null)" and its reads give 0.
  DTNumber empty;
  EXPECT_EQ(empty.description(), "(null)");
  EXPECT_EQ(empty.intValue(), 0);
}

// Archiving keeps a 64-bit value exactly, and an empty box archives and comes back empty, with its
// number unset.
TEST(DTNumber, ArchivesItsNumber) {
  auto box = makeBox<DTLong>([](DTNumber& b) { b.initWithLongLong(9007199254740993LL); });
  ns::ErrorRef error;
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(box), &error);
  ASSERT_TRUE(data) << (error ? error->description() : "");
  // Unarchived under the name "DTNumber", the object still comes back as a DTLong.
  auto back = ns::KeyedUnarchiver::unarchivedObjectOfClass("DTNumber", *data, &error).as<DTLong>();
  ASSERT_TRUE(back) << (error ? error->description() : "");
  EXPECT_EQ(back->longLongValue(), 9007199254740993LL);
  auto empty = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::make_shared<DTNumber>()));
  ASSERT_TRUE(empty);
  auto emptyBack = ns::KeyedUnarchiver::unarchivedObjectOfClass("DTNumber", *empty).as<DTNumber>();
  ASSERT_TRUE(emptyBack);
  EXPECT_FALSE(emptyBack->number);
}

TEST(DTNumber, FactoriesTakeNumbersAndTextOnly) {
  // Factories give nothing for nil, null or containers; numbers are truncated (3.9 gives 3), text
  // is read for its leading number, and narrow boxes wrap ("-1" gives 255 in DTByte, 65535 gives
  // -1 in DTShort).
  EXPECT_FALSE(DTInteger::integerWithObject(ns::Value()));
  EXPECT_FALSE(DTInteger::integerWithObject(ns::Array{}));
  EXPECT_FALSE(DTBoolean::booleanWithObject(ns::Value::null()));
  EXPECT_EQ(DTInteger::integerWithObject("12abc")->intValue(), 12);
  EXPECT_EQ(DTInteger::integerWithObject(3.9)->intValue(), 3);
  EXPECT_EQ(DTByte::byteWithObject("-1")->intValue(), 255);
  EXPECT_EQ(DTShort::shortWithObject(65535)->intValue(), -1);
  EXPECT_TRUE(DTBoolean::booleanWithObject("yes")->boolValue());
  // booleanWithObject builds a DTBoolean, which the runtime lists as a subclass of DTNumber.
  EXPECT_EQ(DTBoolean::booleanWithObject(true)->className(), "DTBoolean");
  EXPECT_TRUE(objc::getClass("DTBoolean")->isSubclassOf("DTNumber"));
}
