// Dictionary and model conversion, both ways: values of every kind, nested models and arrays,
// replaced keys, the dictionary form with key paths, JSON forms, files, managed objects,
// archiving and the errors of wrongly shaped arguments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "KVModels.h"
#include "net/keyvalue/NSObjectProperty.h"
#include "net/keyvalue/NSObjectZQClass.h"
#include "net/keyvalue/NSObjectZQCoding.h"
#include "net/keyvalue/NSObjectZQKeyValue.h"
#include "net/keyvalue/NSStringZQExtension.h"
#include "net/keyvalue/ZQKeyValueDeprecated.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"

namespace kvtest {
namespace {

// Shorthand for the tests below. Both a JSON text and an already built dictionary are passed to
// it, and a null result means the argument was no dictionary.
std::shared_ptr<KVSample> sampleFrom(const ns::Value& keyValues) {
  return kv_objectWithKeyValues<KVSample>(keyValues);
}

// Decodes with the platform JSON reader directly, so a test holds the very containers the reader
// made and can compare their identity and mutability with what the model received.
ns::Value json(const char* text) { return ns::JSONSerialization::JSONObjectWithData(std::string_view(text)); }

// Numbers reach scalar properties from JSON numbers, booleans and texts of numbers. Texts that are
// no number leave the property as it was instead of zeroing it.
TEST(Conversion, ScalarsFromTextsAndNumbers) {
  // From JSON text: numbers, booleans and texts of numbers.
  auto s = sampleFrom(ns::Value(R"({"i32":7,"flag":true,"u64":"18446744073709551615","d":"2.5","c8":"yes","u8":12,
                                    "s16":"-3","f":1.5,"i64":"9000000000","u32":"x7"})"));
  // Every later check dereferences s, so a null result must end the test here.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->i32, 7);
  EXPECT_TRUE(s->flag);
  // 18446744073709551615 is 2^64−1. The nearest double is 2^64, which does not fit in a uint64, so
  // this exact match shows the text is read without passing through a double.
  EXPECT_EQ(s->u64, std::numeric_limits<std::uint64_t>::max());
  EXPECT_DOUBLE_EQ(s->d, 2.5);
  EXPECT_EQ(s->c8, 1);  // a character counts as a boolean
  EXPECT_EQ(s->u8, 12);
  EXPECT_EQ(s->s16, -3);
  EXPECT_FLOAT_EQ(s->f, 1.5f);
  EXPECT_EQ(s->i64, 9000000000);
  EXPECT_EQ(s->u32, 0u);  // "x7" is no number: left as it was
  EXPECT_FALSE(kv_error<KVSample>());

  // Each input paired with the boolean it must give: "NO", "no", "false" and "0" read as false,
  // and "YES", "True" and "1" as true.
  struct Case {
    ns::Value in;
    bool flag;
  } booleans[] = {
      {ns::Value("NO"), false}, {ns::Value("no"), false}, {ns::Value("false"), false}, {ns::Value("FALSE"), false},
      {ns::Value("YES"), true}, {ns::Value("True"), true}, {ns::Value("1"), true},     {ns::Value("0"), false},
      {ns::Value(1), true},     {ns::Value(false), false},
  };
  for (const auto& c : booleans) {
    auto b = std::make_shared<KVSample>();
    // Starting from the opposite value makes an input that is quietly skipped fail the check,
    // instead of passing because the default already matched.
    b->flag = !c.flag;
    kv_setKeyValues(b, ns::Value(ns::Dictionary{{"flag", c.in}}));
    EXPECT_EQ(b->flag, c.flag) << c.in.description();
  }
  // Text that is no boolean and no number leaves the boolean as it was.
  auto kept = std::make_shared<KVSample>();
  kept->flag = true;
  kv_setKeyValues(kept, ns::Value(ns::Dictionary{{"flag", "maybe"}, {"i32", "12abc"}}));
  EXPECT_TRUE(kept->flag);
  // A text that only begins with digits, such as "12abc", is not cut down to 12. The default 0
  // stays.
  EXPECT_EQ(kept->i32, 0);
}

// A text property takes numbers as their written form and addresses as their absolute string.
// Containers, null and dates are refused and leave the earlier text.
TEST(Conversion, TextsFromNumbersAndAddresses) {
  auto link = ns::URL::URLWithString("https://example.com/a?b=1");
  struct Case {
    ns::Value in;
    const char* text;
  } cases[] = {
      {ns::Value(12), "12"},
      {ns::Value(2.5), "2.5"},
      {ns::Value(true), "1"},
      {ns::Value(link), "https://example.com/a?b=1"},
      {ns::Value(ns::Dictionary{{"k", "v"}}), "kept"},
      {ns::Value(ns::Array{"a"}), "kept"},
      {ns::Value::null(), "kept"},
      {ns::Value::date(5), "kept"},
  };
  for (const auto& c : cases) {
    auto s = std::make_shared<KVSample>();
    // Seeded with "kept" so a refused input shows up as an unchanged text rather than an empty
    // one.
    s->text = "kept";
    kv_setKeyValues(s, ns::Value(ns::Dictionary{{"text", c.in}}));
    EXPECT_EQ(s->text, c.text) << c.in.description();
  }
  // A JSON number is the text it was written as, however long; a double with no written text
  // that stands for other numbers too is no text, and leaves the property as it was.
  const struct {
    const char* json;
    const char* text;
  } written[] = {
      {R"({"text":20240601123456789012})", "20240601123456789012"},
      {R"({"text":12345678901234567890123})", "12345678901234567890123"},
      {R"({"text":1.10})", "1.10"},
      {R"({"text":1e2})", "1e2"},
  };
  // 20240601123456789012 is above the uint64 maximum of about 1.8e19, so only the digits as
  // written can give it back exactly. "1.10" and "1e2" likewise keep their spelling rather than a
  // normalized "1.1" or "100".
  for (const auto& c : written) {
    auto s = sampleFrom(ns::Value(c.json));
    ASSERT_TRUE(s) << c.json;
    EXPECT_EQ(s->text, c.text) << c.json;
  }
  auto kept = std::make_shared<KVSample>();
  kept->text = "kept";
  // The same digits as a C++ double literal carry no written text, so by the rule above the text
  // property keeps "kept".
  kv_setKeyValues(kept, ns::Value(ns::Dictionary{{"text", 20240601123456789012.0}}));
  EXPECT_EQ(kept->text, "kept");
}

// Covers an address, a date, an exact decimal, a number and raw bytes, and the refusals when a
// value's class does not match the property's.
TEST(Conversion, AddressesDatesDecimalsAndNumbers) {
  auto s = sampleFrom(ns::Value(ns::Dictionary{
      {"link", "http://example.com/a b/ü?q=%20x"},
      {"when", ns::Value::date(86400)},
      {"price", "0.1"},
      {"number", "42"},
      {"blob", ns::Value::data(ns::Bytes{1, 2})},
  }));
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->link);
  // The space becomes %20 and ü its UTF-8 bytes %C3%BC, while the query's %20 is already escaped
  // and is not escaped a second time.
  EXPECT_EQ(s->link->absoluteString(), "http://example.com/a%20b/%C3%BC?q=%20x");
  EXPECT_TRUE(s->when.isEqual(ns::Value::date(86400)));
  ASSERT_TRUE(s->price);
  EXPECT_EQ(s->price->stringValue(), "0.1");
  auto sum = s->price->decimalNumberByAdding(*ns::DecimalNumber::decimalNumberWithString("0.2"));
  EXPECT_EQ(sum->stringValue(), "0.3");  // exact, unlike binary floating point
  EXPECT_EQ(s->number.longLongValue(), 42);
  EXPECT_EQ(s->blob, (ns::Bytes{1, 2}));

  // Exact decimals from long texts and from JSON numbers.
  s = sampleFrom(ns::Value(R"({"price":"12345678901234567890.123456789"})"));
  // Thirty significant digits, about twice what a double holds, so the decimal must be built from
  // the text itself.
  EXPECT_EQ(s->price->stringValue(), "12345678901234567890.123456789");
  s = sampleFrom(ns::Value(R"({"price":19.99})"));
  ASSERT_TRUE(s->price);
  EXPECT_EQ(s->price->stringValue(), "19.99");
  // A JSON number's decimal is the one it was written as, not its double's.
  s = sampleFrom(ns::Value(R"({"price":12345678901234567890.123456789})"));
  ASSERT_TRUE(s->price);
  EXPECT_EQ(s->price->stringValue(), "12345678901234567890.123456789");

  // What the property's class cannot take leaves it as it was.
  auto kept = sampleFrom(ns::Value(ns::Dictionary{{"link", "http://kept.example"}, {"price", "1"}, {"when", ns::Value::date(1)}}));
  // Every value mismatches its property's class: a number for an address, a word for a decimal, a
  // text for a date, "n/a" for a number and a text for bytes.
  kv_setKeyValues(kept, ns::Value(ns::Dictionary{
                            {"link", 12},
                            {"price", "twelve"},
                            {"when", "2001-01-01"},
                            {"number", "n/a"},
                            {"blob", "text"},
                        }));
  EXPECT_EQ(kept->link->absoluteString(), "http://kept.example");
  EXPECT_EQ(kept->price->stringValue(), "1");
  EXPECT_TRUE(kept->when.isEqual(ns::Value::date(1)));
  // number was never set before, so 0 here shows "n/a" was refused rather than read as zero.
  EXPECT_EQ(kept->number.longLongValue(), 0);
  EXPECT_TRUE(kept->blob.empty());
}

// A null value is skipped, like a key that is absent: i32 is not in the dictionary at all and must
// keep its 3.
TEST(Conversion, NullAndAbsentValuesLeavePropertiesUntouched) {
  auto s = std::make_shared<KVSample>();
  s->text = "t";
  s->i32 = 3;
  s->owner = std::make_shared<KVUser>();
  s->anything = ns::Value("x");
  kv_setKeyValues(s, ns::Value(ns::Dictionary{{"text", ns::Value::null()}, {"owner", ns::Value::null()},
                                              {"anything", ns::Value::null()}}));
  EXPECT_EQ(s->text, "t");
  EXPECT_EQ(s->i32, 3);
  EXPECT_TRUE(s->owner);
  // Even the plain object reference, which otherwise takes any value as it is, does not take null.
  EXPECT_TRUE(s->anything.isEqual(ns::Value("x")));
}

// Container properties keep the reader's immutable containers, and mutable properties get a
// mutable copy. A list and a dictionary are never accepted for each other.
TEST(Conversion, ContainersPlainObjectsAndMutableCopies) {
  ns::Value decoded = json(R"({"list":[1,2],"mutableList":[3],"map":{"k":1},"mutableMap":{"m":2},
                             "anything":{"free":"form"},"tags":["a",7]})");
  auto s = sampleFrom(decoded);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->list.isMutable());  // as the reader made it
  EXPECT_TRUE(s->mutableList.isMutable());
  EXPECT_FALSE(s->map.isMutable());
  EXPECT_TRUE(s->mutableMap.isMutable());
  // A separate dictionary from the decoded one, so later changes through the model never reach the
  // input.
  EXPECT_FALSE(s->mutableMap.isIdentical(*decoded["mutableMap"].dictionary()));
  s->mutableList.addObject(4);  // a copy: the decoded input is untouched
  EXPECT_EQ(decoded["mutableList"].array()->count(), 1u);
  // A plain object reference takes the value as it is.
  EXPECT_TRUE(s->anything.isDictionary());
  // The number 7 becomes the text "7" inside a vector of strings, just as a number becomes text
  // for a single text property.
  EXPECT_EQ(s->tags, (std::vector<std::string>{"a", "7"}));

  // A list for a dictionary (and the other way round) is refused.
  kv_setKeyValues(s, ns::Value(ns::Dictionary{{"list", ns::Dictionary()}, {"map", ns::Array()}}));
  // The counts from the first conversion, 2 and 1, remain after the refused assignments.
  EXPECT_EQ(s->list.count(), 2u);
  EXPECT_EQ(s->map.count(), 1u);
}

TEST(Conversion, NestedModelsAndArraysOfModels) {
  // The arrays mix models with things that are not models: a bare number, a nested array, a text
  // and a number between addresses. Strings like "31" and "true" must still reach scalars.
  auto order = kv_objectWithKeyValues<KVOrder>(ns::Value(R"({
      "order_id": "o-1",
      "buyer_info": {"name": "Ann", "age": "31", "vip": "true"},
      "items": [{"sku": "a", "count": 1}, {"sku": "b", "count": "2"}, 5, {"sku": "c"}, [{"sku": "n1"}, {"sku": "n2"}]],
      "moreItems": [{"sku": "m"}, "not a model", {"sku": "n"}],
      "links": ["http://a.example/x y", 3, "http://b.example"]
  })"));
  ASSERT_TRUE(order);
  EXPECT_EQ(order->orderId, "o-1");  // "id" is absent, so the second candidate
  ASSERT_TRUE(order->buyer);
  EXPECT_EQ(order->buyer->name, "Ann");
  // Nested models convert texts to scalars the same way the top-level model does.
  EXPECT_EQ(order->buyer->age, 31);
  EXPECT_TRUE(order->buyer->vip);
  ASSERT_EQ(order->items.count(), 4u);  // the number is dropped
  EXPECT_EQ(order->items.at(1).as<KVItem>()->count, 2);
  EXPECT_EQ(order->items.at(2).as<KVItem>()->sku, "c");
  ASSERT_TRUE(order->items.at(3).isArray());  // a nested array of models
  // The nested array keeps its shape, and its dictionaries become KVItem objects too.
  EXPECT_EQ(order->items.at(3).array()->at(1).as<KVItem>()->sku, "n2");
  ASSERT_EQ(order->moreItems.size(), 2u);  // element class given by name
  // "not a model" is dropped from moreItems, so {"sku":"n"} moves to index 1.
  EXPECT_EQ(order->moreItems[1]->sku, "n");
  // The number 3 is dropped from links, leaving two addresses, and the first one's space is
  // escaped.
  ASSERT_EQ(order->links.count(), 2u);
  EXPECT_EQ(order->links.at(0).as<ns::URL>()->absoluteString(), "http://a.example/x%20y");
  // filled is a KVOrder counter whose code is not in this file. One conversion of the order is
  // expected to leave it at 1.
  EXPECT_EQ(order->filled, 1);
  // The element class's error describes the last element converted.
  EXPECT_FALSE(kv_error<KVItem>());

  // A nested model given a text that is not JSON is left as it was; its class keeps the error.
  auto previous = order->buyer;
  // "not json" decodes to no dictionary, so the buyer keeps the same object, the pointer compared
  // below.
  kv_setKeyValues(order, ns::Value(ns::Dictionary{{"buyer_info", "not json"}}));
  EXPECT_EQ(order->buyer, previous);
  ASSERT_TRUE(kv_error<KVUser>());
  EXPECT_EQ(kv_error<KVUser>()->domain(), "keyValues参数不是一个字典");
  // A nested model given its JSON text is converted.
  kv_setKeyValues(order, ns::Value(ns::Dictionary{{"buyer_info", R"({"name":"Bo"})"}}));
  // A text holding JSON is decoded and then converted like a dictionary. The success also clears
  // KVUser's error.
  EXPECT_EQ(order->buyer->name, "Bo");
  EXPECT_FALSE(kv_error<KVUser>());
}

TEST(Conversion, ArraysOfModelsAtTheTop) {
  // Of four elements, 3 and "x" are dropped. The nested array stays as an array of models, which
  // gives a count of 2.
  ns::Value users = kv_objectArrayWithKeyValuesArray<KVUser>(ns::Value(R"([{"name":"a"},[{"name":"b"}],3,"x"])"));
  ASSERT_TRUE(users.isArray());
  EXPECT_TRUE(users.array()->isMutable());
  ASSERT_EQ(users.array()->count(), 2u);
  EXPECT_EQ(users.at(0).as<KVUser>()->name, "a");
  EXPECT_EQ(users.at(1).at(0).as<KVUser>()->name, "b");
  ASSERT_TRUE(kv_error<KVUser>());  // the last element, "x", was no dictionary
  EXPECT_EQ(kv_error<KVUser>()->domain(), "keyValues参数不是一个字典");

  // A Foundation element class gives a mutable copy.
  ns::Value texts = kv_objectArrayWithKeyValuesArray(objc::getClass("NSString"), ns::Value(ns::Array{"a", 1}.copy()));
  ASSERT_TRUE(texts.isArray());
  EXPECT_TRUE(texts.array()->isMutable());
  EXPECT_EQ(texts.array()->count(), 2u);
}

// Each case checks that the call returns an orderly fallback and records a per-class error with
// code 250, no user info and the expected message as its domain.
TEST(Conversion, WronglyShapedArgumentsReportCode250) {
  struct Case {
    const char* what;
    // True when the call gave its fallback: the target unchanged, a null model or a nil array.
    std::function<bool()> orderlyResult;
    objc::ClassRef cls;
    const char* message;
  };
  auto user = std::make_shared<KVUser>();
  user->name = "unchanged";
  Case cases[] = {
      {"setKeyValues with an array",
       [&] { return kv_setKeyValues(user, ns::Value(ns::Array{1})) == user && user->name == "unchanged"; },
       KVUser::class_(), "keyValues参数不是一个字典"},
      {"setKeyValues with broken JSON", [&] { return kv_setKeyValues(user, ns::Value("{\"name\":")) == user; },
       KVUser::class_(), "keyValues参数不是一个字典"},
      {"objectWithKeyValues with a number", [] { return !kv_objectWithKeyValues(KVUser::class_(), ns::Value(3)); },
       KVUser::class_(), "keyValues参数不是一个字典"},
      {"objectWithKeyValues with nil", [] { return !kv_objectWithKeyValues(KVUser::class_(), ns::Value()); },
       KVUser::class_(), "keyValues参数不是一个字典"},
      {"objectWithFilename without a name", [] { return !kv_objectWithFilename(KVUser::class_(), ""); },
       KVUser::class_(), "filename参数为nil"},
      {"objectWithFile without a path", [] { return !kv_objectWithFile(KVUser::class_(), ""); }, KVUser::class_(),
       "file参数为nil"},
      {"objectArrayWithFilename of a missing resource",
       [] { return kv_objectArrayWithFilename(KVUser::class_(), "no-such-resource.plist").isNil(); },
       KVUser::class_(), "file参数为nil"},
      {"objectArrayWithKeyValuesArray with a dictionary",
       [] { return kv_objectArrayWithKeyValuesArray(KVUser::class_(), ns::Value(ns::Dictionary())).isNil(); },
       KVUser::class_(), "keyValuesArray参数不是一个数组"},
      {"keyValues of a text", [] { return kv_keyValues(ns::Value("text")).isEqual(ns::Value("text")); },
       objc::getClass("NSString"), "不是自定义的模型类"},
      {"keyValues of a dictionary",
       [] { return kv_keyValues(ns::Value(ns::Dictionary{{"a", 1}})).isEqual(ns::Value(ns::Dictionary{{"a", 1}})); },
       objc::getClass("NSMutableDictionary"), "不是自定义的模型类"},
      {"keyValuesArrayWithObjectArray with a text",
       [] { return kv_keyValuesArrayWithObjectArray(KVUser::class_(), ns::Value("[]")).isNil(); }, KVUser::class_(),
       "objectArray参数不是一个数组"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.orderlyResult());
    ns::ErrorRef error = kv_error(c.cls);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), c.message);
    EXPECT_EQ(error->code(), 250);
    EXPECT_EQ(error->userInfo().count(), 0u);
    // The next successful operation for the class clears it.
    kv_objectWithKeyValues(KVUser::class_(), ns::Value(ns::Dictionary()));
    // Clearing only happens on success. The empty dictionary converts without error, so each case
    // starts with KVUser's error cleared.
    EXPECT_FALSE(kv_error(KVUser::class_()));
  }
  // A null class has no error slot, and converting into it gives null instead of failing hard.
  EXPECT_FALSE(kv_error(nullptr));
  EXPECT_FALSE(kv_objectWithKeyValues(nullptr, ns::Value(ns::Dictionary())));

  // The older names report the error through their argument.
  ns::ErrorRef error;
  // The deprecated wrapper returns the same null but writes the error through the out pointer.
  EXPECT_FALSE(ZQKeyValueDeprecated_v_2_5_16::objectWithKeyValues(KVUser::class_(), ns::Value(1), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 250);
  // The same out pointer is reused. 5 is no model, so it is overwritten with the not-a-model
  // error.
  ZQKeyValueDeprecated_v_2_5_16::keyValuesWithError(ns::Value(5), &error);
  EXPECT_EQ(error->domain(), "不是自定义的模型类");
}

TEST(DictionaryForm, KeyPathsBuildNestedContainers) {
  auto m = std::make_shared<KVPathModel>();
  m->uid = "u1";
  m->third = "t";
  m->name = "n";
  m->first = "f";
  ns::Value out = kv_keyValues(m);
  // third's key path is index 2 of "list", so indexes 0 and 1 are filled with null. name's path
  // nests "profile" inside "data" next to uid. first's "[0]" cannot start from a dictionary, so it
  // goes under its own name.
  EXPECT_EQ(ns::jsonString(out),
            R"({"data":{"uid":"u1","profile":{"name":"n"}},"list":[null,null,"t"],"first":"f"})");
  // Read back along the same paths.
  auto back = kv_objectWithKeyValues<KVPathModel>(out);
  EXPECT_EQ(back->uid, "u1");
  EXPECT_EQ(back->third, "t");
  EXPECT_EQ(back->name, "n");
  EXPECT_EQ(back->first, "");  // "[0]" reads an array, and the top is a dictionary

  // With the flag off on the class, every value goes under its property name.
  kv_referenceReplacedKeyWhenCreatingKeyValues(KVPathModel::class_(), false);
  EXPECT_FALSE(kv_isReferenceReplacedKeyWhenCreatingKeyValues(KVPathModel::class_()));
  EXPECT_EQ(ns::jsonString(kv_keyValues(m)), R"({"uid":"u1","third":"t","name":"n","first":"f"})");
  kv_referenceReplacedKeyWhenCreatingKeyValues(KVPathModel::class_(), true);
}

TEST(DictionaryForm, FlagIsLookedUpTheChain) {
  auto child = std::make_shared<KVFlagChild>();
  child->a = "v";
  EXPECT_TRUE(kv_isReferenceReplacedKeyWhenCreatingKeyValues(KVFlagChild::class_()));  // the root's yes
  EXPECT_EQ(ns::jsonString(kv_keyValues(child)), R"({"x":{"y":"v"},"b":"","c":"","d":"","items":[]})");
  // The child has no setting of its own, so turning the parent off also turns it off for the
  // child.
  kv_referenceReplacedKeyWhenCreatingKeyValues(KVFlagParent::class_(), false);
  EXPECT_EQ(ns::jsonString(kv_keyValues(child)), R"({"a":"v","b":"","c":"","d":"","items":[]})");
  // The child's own yes overrides the parent's no, which shows the lookup stops at the first class
  // that has a setting.
  kv_referenceReplacedKeyWhenCreatingKeyValues(KVFlagChild::class_(), true);
  EXPECT_EQ(ns::jsonString(kv_keyValues(child)), R"({"x":{"y":"v"},"b":"","c":"","d":"","items":[]})");
  kv_referenceReplacedKeyWhenCreatingKeyValues(KVFlagParent::class_(), true);
}

TEST(DictionaryForm, NestedModelsArraysAddressesAndFilters) {
  auto order = std::make_shared<KVOrder>();
  order->orderId = "o-9";
  order->buyer = std::make_shared<KVUser>();
  order->buyer->name = "Ann";
  auto item = std::make_shared<KVItem>();
  item->sku = "s";
  // Three kinds of element: a model, which becomes a dictionary, a text, and a nested array.
  order->items = ns::Array{ns::Value(item), "plain", ns::Value(ns::Array{ns::Value(item)})};
  order->moreItems = {item};

  ns::Value out = kv_keyValues(order);
  // A list inside a list is a Foundation element: it comes back as itself, models and all.
  ns::Value nested = out["items"].at(2);
  EXPECT_TRUE(nested.isIdentical(order->items.at(2)));
  // Replaced before writing JSON, because the nested array still holds the KVItem object itself
  // rather than its dictionary.
  out["items"].array()->replaceObjectAtIndex(2, "nested");
  // orderId's first key path is "id"; buyer's is "buyer_info".
  EXPECT_EQ(ns::jsonString(out),
            R"({"id":"o-9","buyer_info":{"name":"Ann","age":0,"vip":false},)"
            R"("items":[{"sku":"s","count":0},"plain","nested"],)"
            R"("moreItems":[{"sku":"s","count":0}],"links":[]})")
      << out.description();
  // described is a KVOrder counter whose code is not in this file. One dictionary form is expected
  // to leave it at 1.
  EXPECT_EQ(order->described, 1);
  // An address inside a list is a Foundation element and stays itself.
  order->links = ns::Array{ns::Value(ns::URL::URLWithString("http://x.example/p"))};
  EXPECT_TRUE(kv_keyValues(order)["links"].at(0).as<ns::URL>());

  // The filter takes property names ("orderId"), while the output uses the key path ("id").
  EXPECT_EQ(ns::jsonString(kv_keyValuesWithKeys(order, {"orderId"})), R"({"id":"o-9"})");
  EXPECT_EQ(ns::jsonString(kv_keyValuesWithIgnoredKeys(ns::Value(order->buyer), {"age", "vip"})), R"({"name":"Ann"})");
  // "age" is both wanted and ignored, and ignoring wins.
  EXPECT_EQ(ns::jsonString(kv_keyValuesWithKeys(ns::Value(order->buyer), {"name", "age"}, {"age"})), R"({"name":"Ann"})");

  // The number 3 is no model and passes into the list unchanged.
  ns::Value list = kv_keyValuesArrayWithObjectArrayKeys(KVUser::class_(), ns::Value(ns::Array{ns::Value(order->buyer), 3}),
                                                        {"vip"});
  EXPECT_EQ(ns::jsonString(list), R"([{"vip":false},3])");
  list = kv_keyValuesArrayWithObjectArrayIgnoredKeys(KVUser::class_(), ns::Value(ns::Array{ns::Value(order->buyer)}),
                                                     {"vip"});
  EXPECT_EQ(ns::jsonString(list), R"([{"name":"Ann","age":0}])");

  // Addresses, dates and plain references.
  auto s = std::make_shared<KVSample>();
  s->link = ns::URL::URLWithString("http://example.com/x");
  s->when = ns::Value::date(3);
  s->owner = std::make_shared<KVUser>();
  s->anything = ns::Value(order->buyer);  // placed unchanged, not converted
  ns::Value form = kv_keyValues(s);
  // At the top level an address becomes its text, unlike the address inside a list checked above.
  EXPECT_TRUE(form["link"].isEqual(ns::Value("http://example.com/x")));
  EXPECT_TRUE(form["when"].isEqual(ns::Value::date(3)));
  EXPECT_TRUE(form["owner"].isDictionary());
  EXPECT_EQ(form["anything"].object(), order->buyer);
  EXPECT_FALSE(form.dictionary()->contains(ns::Value("price")));  // nil is left out
}

// Turns models, texts and bytes into JSON text, bytes and objects. Values that are neither text
// nor model pass through unchanged.
TEST(JSONForms, TextDataAndModels) {
  auto user = std::make_shared<KVUser>();
  user->name = "Ann";
  user->age = 3;
  EXPECT_EQ(kv_JSONString(user), R"({"name":"Ann","age":3,"vip":false})");
  EXPECT_EQ(kv_JSONString(ns::Value("as is")), "as is");
  EXPECT_EQ(kv_JSONString(ns::Value::data(ns::Bytes{'h', 'i'})), "hi");
  // 0xff 0xfe is not valid UTF-8, so the result is empty rather than a partly decoded text.
  EXPECT_EQ(kv_JSONString(ns::Value::data(ns::Bytes{0xff, 0xfe})), "");
  EXPECT_EQ(kv_JSONData(ns::Value("ab")), (ns::Bytes{'a', 'b'}));
  EXPECT_TRUE(kv_JSONObject(ns::Value(R"({"a":[1]})")).isEqual(ns::Value(ns::Dictionary{{"a", ns::Array{1}}})));
  EXPECT_TRUE(kv_JSONObject(ns::Value("not json")).isNil());
  // A number is no JSON text to decode, so it comes back as itself.
  EXPECT_TRUE(kv_JSONObject(ns::Value(3)).isEqual(ns::Value(3)));

  // Exact decimals are written as numbers; dates cannot be written at all.
  auto s = sampleFrom(ns::Value(ns::Dictionary{{"price", "12.75"}}));
  EXPECT_EQ(kv_JSONString(kv_keyValuesWithKeys(s, {"price", "i32"})), R"({"i32":0,"price":12.75})");
  s->when = ns::Value::date(1);
  EXPECT_TRUE(kv_JSONData(kv_keyValuesWithKeys(s, {"when"})).empty());
  EXPECT_EQ(kv_JSONString(s), "");  // it holds data, too
}

TEST(Files, PropertyListsFromPathsAndTheMainBundle) {
  // The process id in the directory name keeps concurrent runs of the test from sharing files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kv-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(ns::PropertyListSerialization::writeToFile(ns::Value(ns::Dictionary{{"name", "Plist"}, {"age", 4}}),
                                                        (dir / "user.plist").string(), true));
  ASSERT_TRUE(ns::PropertyListSerialization::writeToFile(
      ns::Value(ns::Array{ns::Dictionary{{"name", "one"}}, ns::Dictionary{{"name", "two"}}}),
      (dir / "users.plist").string(), true));
  auto user = std::static_pointer_cast<KVUser>(kv_objectWithFile(KVUser::class_(), (dir / "user.plist").string()));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name, "Plist");
  EXPECT_EQ(user->age, 4);
  EXPECT_EQ(kv_objectArrayWithFile(KVUser::class_(), (dir / "users.plist").string()).array()->count(), 2u);
  // A file holding an array is no dictionary.
  EXPECT_FALSE(kv_objectWithFile(KVUser::class_(), (dir / "users.plist").string()));
  EXPECT_EQ(kv_error<KVUser>()->domain(), "keyValues参数不是一个字典");

  std::string previous = ns::Bundle::mainBundle()->bundlePath();
  // Filename lookups resolve against the main bundle. The path is restored before any ASSERT, so a
  // failure cannot leave the bundle pointing at the temporary directory.
  ns::Bundle::setMainBundlePath(dir.string());
  user = std::static_pointer_cast<KVUser>(kv_objectWithFilename(KVUser::class_(), "user.plist"));
  ns::Value users = kv_objectArrayWithFilename(KVUser::class_(), "users.plist");
  ns::Bundle::setMainBundlePath(previous);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name, "Plist");
  ASSERT_TRUE(users.isArray());
  EXPECT_EQ(users.at(1).as<KVUser>()->name, "two");
  std::filesystem::remove_all(dir);
}

// With a context, the top model and nested managed models are made through it and recorded in
// insertion order. A plain nested model is not recorded.
TEST(ManagedObjects, MadeInsideTheContextAndHandedOn) {
  auto context = std::make_shared<InMemoryManagedObjectContext>();
  ns::Value keyValues(ns::Dictionary{{"name", "m"}, {"friendUser", ns::Dictionary{{"name", "f"}}},
                                     {"plain", ns::Dictionary{{"name", "p"}}}});
  auto managed = kv_objectWithKeyValues<KVManagedUser>(keyValues, context);
  ASSERT_TRUE(managed);
  EXPECT_EQ(managed->name, "m");
  ASSERT_TRUE(managed->friendUser);
  EXPECT_EQ(managed->friendUser->name, "f");
  EXPECT_EQ(managed->plain->name, "p");
  auto inserted = context->insertedObjects();
  ASSERT_EQ(inserted.size(), 2u);  // the model and its nested managed model; not the plain one
  EXPECT_EQ(inserted[0], managed);
  EXPECT_EQ(inserted[1], managed->friendUser);

  // Without a context, the factory makes it.
  auto loose = kv_objectWithKeyValues<KVManagedUser>(keyValues);
  ASSERT_TRUE(loose);
  EXPECT_EQ(context->insertedObjects().size(), 2u);
  ns::Value list = kv_objectArrayWithKeyValuesArray<KVManagedEmployee>(
      ns::Value(ns::Array{ns::Dictionary{{"company", "c"}}}), context);
  EXPECT_EQ(list.at(0).as<KVManagedEmployee>()->company, "c");
  // The employee from the array call is inserted into the same context, which gives 3.
  EXPECT_EQ(context->insertedObjects().size(), 3u);
}

TEST(Coding, ArchivesPropertiesWithFilters) {
  auto account = std::make_shared<KVAccount>();
  account->account = "ann";
  account->password = "secret";
  account->loginTime = 1700000000;
  account->user = std::make_shared<KVUser>();
  account->user->name = "Ann";

  ns::ErrorRef error;
  // KVUser does not archive itself, so the archive refuses the whole graph.
  EXPECT_FALSE(ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(account), &error));
  // With the nested KVUser removed, the rest of the graph can be archived.
  account->user.reset();
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(account), &error);
  ASSERT_TRUE(data) << (error ? error->description() : "");
  std::string raw(data->begin(), data->end());
  EXPECT_EQ(raw.find("secret"), std::string::npos);  // ignored coding name: never written
  EXPECT_NE(raw.find("ann"), std::string::npos);
  auto back = ns::KeyedUnarchiver::unarchivedObjectOfClass("KVAccount", *data, &error).as<KVAccount>();
  ASSERT_TRUE(back) << (error ? error->description() : "");
  EXPECT_EQ(back->account, "ann");
  EXPECT_EQ(back->loginTime, 1700000000);
  // The password was never written, so it decodes to the empty default rather than "secret".
  EXPECT_EQ(back->password, "");

  // Values stored under "_" and the name are found too; allowed names restrict.
  ns::KeyedArchiver coder;
  // Stored under "_account" rather than "account", yet it still fills the account property.
  coder.encodeObject(ns::Value("underscored"), "_account");
  coder.encodeObject(ns::Value(5), "loginTime");
  auto bytes = coder.encodedData();
  ASSERT_TRUE(bytes);
  auto reader = ns::KeyedUnarchiver::forReadingFromData(*bytes);
  ASSERT_TRUE(reader);
  auto decoded = std::make_shared<KVAccount>();
  kv_decode(*decoded, *reader);
  EXPECT_EQ(decoded->account, "underscored");
  EXPECT_EQ(decoded->loginTime, 5);

  // Only "account" may be decoded. loginTime stays 0 although 5 is in the archive.
  kv_setupAllowedCodingPropertyNames(KVAccount::class_(), [] { return ns::Value(ns::Array{"account"}); });
  // A fresh reader over the same bytes, so the second decode reads the same archive from the
  // start.
  reader = ns::KeyedUnarchiver::forReadingFromData(*bytes);
  decoded = std::make_shared<KVAccount>();
  kv_decode(*decoded, *reader);
  EXPECT_EQ(decoded->account, "underscored");
  EXPECT_EQ(decoded->loginTime, 0);
  // The allowed names are kept per class, so they are cleared for later tests.
  kv_setupAllowedCodingPropertyNames(KVAccount::class_(), nullptr);
}

TEST(TextHelpers, Table) {
  // Worked cases: each uppercase letter, the first included, becomes an underscore plus the
  // lowercase letter, so "URL" gives "_u_r_l". Repeated underscores collapse, so "a__b" gives
  // "aB", and a leading one capitalizes, so "_a" gives "A". Non-ASCII letters such as Ä and ä
  // change case too.
  struct Case {
    std::string (*fn)(std::string_view);
    const char* in;
    const char* out;
  } cases[] = {
      {kv_underlineFromCamel, "userName", "user_name"},
      {kv_underlineFromCamel, "aBC", "a_b_c"},
      {kv_underlineFromCamel, "URL", "_u_r_l"},
      {kv_underlineFromCamel, "", ""},
      {kv_underlineFromCamel, "ÄpfelÖl", "_äpfel_öl"},
      {kv_camelFromUnderline, "user_name", "userName"},
      {kv_camelFromUnderline, "a_b_c", "aBC"},
      {kv_camelFromUnderline, "a__b", "aB"},
      {kv_camelFromUnderline, "_a", "A"},
      {kv_camelFromUnderline, "", ""},
      {kv_firstCharLower, "Name", "name"},
      {kv_firstCharUpper, "name", "Name"},
      {kv_firstCharUpper, "ärger", "Ärger"},
      {kv_firstCharUpper, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;

  // Surrounding spaces and a leading sign are allowed. A lone sign, a fraction, trailing letters
  // or an inner space make a text no pure integer.
  struct IntCase {
    const char* in;
    bool pure;
  } ints[] = {{"-12", true}, {" 42 ", true}, {"+7", true}, {"12a", false}, {"1.5", false},
              {"", false},   {"-", false},   {"1 2", false}};
  for (const auto& c : ints) EXPECT_EQ(kv_isPureInt(c.in), c.pure) << c.in;

  EXPECT_EQ(kv_url("http://a.example/x y")->absoluteString(), "http://a.example/x%20y");
  ASSERT_TRUE(kv_url("http://a.example/%41?q=1&r=ü#f"));
  // The existing %41 stays as it is, ü is escaped to %C3%BC, and the query and fragment are kept.
  EXPECT_EQ(kv_url("http://a.example/%41?q=1&r=ü#f")->absoluteString(), "http://a.example/%41?q=1&r=%C3%BC#f");
  // Brackets are left as they are, and outside a host they make no address.
  EXPECT_EQ(kv_url("http://a.example/?q=[1]"), nullptr);
  EXPECT_EQ(kv_url(""), nullptr);
  // The deprecated name gives the same result as kv_camelFromUnderline does for "a_b".
  EXPECT_EQ(ZQExtensionDeprecated_v_2_5_16::camelFromUnderline("a_b"), "aB");
}

}  // namespace
}  // namespace kvtest
