#include <gtest/gtest.h>

#include "platform/core/Description.h"
#include "platform/core/Exception.h"
#include "platform/core/Value.h"

using namespace ns;

TEST(Value, NilAndNullStayDistinct) {
  Value nil;
  Value null = Value::null();
  EXPECT_TRUE(nil.isNil());
  EXPECT_TRUE(null.isNull());
  EXPECT_FALSE(nil == null);
  Dictionary d;
  d.setObject(Value::null(), "a");
  EXPECT_TRUE(d["a"].isNull());
  EXPECT_TRUE(d["b"].isNil());
  EXPECT_EQ(description(nil), "(null)");
  EXPECT_EQ(description(null), "<null>");
}

TEST(Value, NumbersKeepTheirKindAndCompareAcrossKinds) {
  struct Case {
    Value v;
    Number::Kind kind;
    std::string text;
  } cases[] = {
      {Value(true), Number::Kind::Bool, "1"},
      {Value(false), Number::Kind::Bool, "0"},
      {Value(-5), Number::Kind::Int, "-5"},
      {Value(18446744073709551615ull), Number::Kind::UInt, "18446744073709551615"},
      {Value(0.5), Number::Kind::Double, "0.5"},
      {Value(2.0), Number::Kind::Double, "2"},
      {Value(0.1f), Number::Kind::Float, "0.1"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.v.isNumber());
    EXPECT_EQ(c.v.number()->kind(), c.kind) << c.text;
    EXPECT_EQ(c.v.description(), c.text);
  }
  EXPECT_TRUE(Value(1) == Value(1.0));
  EXPECT_TRUE(Value(true) == Value(1));
  EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
  EXPECT_FALSE(Value(-1) == Value(18446744073709551615ull));
  EXPECT_EQ(Value(-5).number()->unsignedLongLongValue(), 18446744073709551611ull);
}

// Each typed view answers for its own kind only; a date keeps its seconds apart from numbers.
TEST(Value, TypedViewsAnswerForTheirOwnKindOnly) {
  Array list{1, "x"};
  Dictionary map{{"k", 2}};
  struct Case {
    const char* name;
    Value v;
    bool number, string, date, array, dictionary;
  } cases[] = {
      {"number", Value(5), true, false, false, false, false},
      {"string", Value("5"), false, true, false, false, false},
      {"date", Value::date(5), false, false, true, false, false},
      {"array", Value(list), false, false, false, true, false},
      {"dictionary", Value(map), false, false, false, false, true},
      {"null", Value::null(), false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.v.number() != nullptr, c.number);
    EXPECT_EQ(c.v.string() != nullptr, c.string);
    EXPECT_EQ(c.v.dateValue().has_value(), c.date);
    EXPECT_EQ(c.v.arrayValues() != nullptr, c.array);
    EXPECT_EQ(c.v.dictionaryEntries() != nullptr, c.dictionary);
  }
  EXPECT_FALSE(Value::date(5) == Value(5));
  EXPECT_TRUE(Value::date(5.25) == Value::date(5.25));
  EXPECT_EQ(Value::date(5.25).hash(), Value::date(5.25).hash());
  EXPECT_FALSE(Value::date(5.25) == Value::date(5.5));
  EXPECT_EQ(*Value::date(-1.5).dateValue(), -1.5);
  // The in-place views are the handles' own storage: a change through a handle is seen there.
  Value held(list);
  list.addObject(3);
  EXPECT_EQ(held.arrayValues()->size(), 3u);
  map.setObject(4, "j");
  EXPECT_EQ(Value(map).dictionaryEntries()->back().second, Value(4));
}

TEST(Dictionary, KeepsInsertionOrderAcrossGrowthAndRemoval) {
  Dictionary d;
  for (int i = 20; i > 0; --i) d.setObject(i, "k" + std::to_string(i));
  d.setObject(99, "k5");  // replacing keeps the position
  d.removeObjectForKey("k10");
  std::vector<std::string> keys;
  for (auto& [k, v] : d) keys.push_back(k.str());
  ASSERT_EQ(keys.size(), 19u);
  EXPECT_EQ(keys.front(), "k20");
  EXPECT_EQ(keys.back(), "k1");
  EXPECT_EQ(d["k5"], Value(99));
  EXPECT_TRUE(d["k10"].isNil());
  EXPECT_EQ(d["k11"], Value(11));
}

TEST(Collections, MutabilityAndNilRules) {
  Array a{1, "two"};
  Array frozen = a.copy();
  EXPECT_FALSE(frozen.isMutable());
  EXPECT_THROW(frozen.addObject(3), objc::Exception);
  EXPECT_THROW(a.addObject(Value()), objc::Exception);
  EXPECT_THROW(a.objectAtIndex(5), objc::Exception);
  EXPECT_TRUE(a.at(5).isNil());
  a.addObject(3);
  EXPECT_EQ(frozen.count(), 2u);  // the snapshot did not follow
  Dictionary d;
  EXPECT_THROW(d.setObject(Value(), "k"), objc::Exception);
  d.setValue(1, "k");
  d.setValue(Value(), "k");  // nil removes
  EXPECT_EQ(d.count(), 0u);
}

TEST(Description, CollectionsAndDataAndDates) {
  Dictionary d{{"name", "a b"}, {"list", Array{1, "x"}}, {"cn", "\xE4\xB8\xAD"}};
  EXPECT_EQ(Value(d).description(),
            "{\n    name = \"a b\";\n    list =     (\n        1,\n        x\n    );\n    cn = \"\\U4e2d\";\n}");
  EXPECT_EQ(Value(Array()).description(), "(\n)");
  EXPECT_EQ(Value::data(Bytes{1, 2, 3, 4, 5}).description(), "<01020304 05>");
  EXPECT_EQ(Value::date(978307200).description(), "2001-01-01 00:00:00 +0000");

  setCollectionDescriber([](const Value& c, int) { return std::string("custom"); });
  EXPECT_EQ(Value(Array{1}).description(), "custom");
  setCollectionDescriber(nullptr);
  EXPECT_EQ(Value(Array{1}).description(), "(\n    1\n)");
}
