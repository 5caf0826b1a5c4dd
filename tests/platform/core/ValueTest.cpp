/*
 * Values here are handles over nil, null, numbers of several kinds, texts, dates, data, arrays and
 * dictionaries. The tests pin how they compare, hash, describe themselves and expose typed views,
 * with number equality exact across kinds and sensitive to the text a number was read from. Arrays
 * and dictionaries share storage with the values built on them and keep insertion order. They
 * follow mutability and nil rules that throw objc::Exception when broken.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Description.h"
#include "platform/core/Exception.h"
#include "platform/core/NumberText.h"
#include "platform/core/Value.h"

using namespace ns;

// Nil is the absent value and null a stored one: a dictionary gives null for a key set to null and
// nil for a missing key, and the two describe as "(null)" and "<null>".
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

// Each constructor keeps its kind; the double 2.0 describes as "2", and the float 0.1 as "0.1"
// rather than the longer text of its widened double.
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
  // Equality crosses kinds by value, and equal values share a hash so they find each other as
  // dictionary keys.
  EXPECT_TRUE(Value(1) == Value(1.0));
  EXPECT_TRUE(Value(true) == Value(1));
  EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
  EXPECT_FALSE(Value(-1) == Value(18446744073709551615ull));
  // The unsigned view of -5 wraps modulo 2^64: 18446744073709551616 - 5 = 18446744073709551611.
  EXPECT_EQ(Value(-5).number()->unsignedLongLongValue(), 18446744073709551611ull);
}

// Numbers are equal only when they are the same number, whatever their kinds; a number that kept
// the text it was written as is equal only to the same number written the same. Equal values hash
// alike, and equality is an equivalence.
TEST(Value, NumbersAreEqualOnlyWhenExactlyTheSameAndHashAlike) {
  // NaN must equal NaN here, unlike IEEE comparison of doubles, which keeps equality reflexive for
  // the all-triples check below.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A JSON reader's number for "20240601123456789012" and "…013": one double, two texts.
  const Number twentyDigits = Number::fromDouble(20240601123456789012.0);
  // The first pair would look equal through doubles, since 2^53 + 1 converts to 2^53; expecting
  // false means integers and doubles are compared exactly.
  const struct {
    const char* name;
    Value a, b;
    bool equal;
  } pairs[] = {
      {"2^53 + 1 and the double 2^53", Value(9007199254740993LL), Value(9007199254740992.0), false},
      {"2^53 and its double", Value(9007199254740992LL), Value(9007199254740992.0), true},
      {"2^64 - 1 and the double 2^64", Value(18446744073709551615ULL), Value(18446744073709551616.0), false},
      {"2^63 unsigned and its double", Value(9223372036854775808ULL), Value(9223372036854775808.0), true},
      {"-2^63 and its double", Value(std::numeric_limits<std::int64_t>::min()), Value(-9223372036854775808.0), true},
      {"-1 and 2^64 - 1", Value(-1), Value(18446744073709551615ULL), false},
      {"1 and 1.0", Value(1), Value(1.0), true},
      {"true and 1", Value(true), Value(1), true},
      {"0 and 0.5", Value(0), Value(0.5), false},
      {"0 and -0.0", Value(0), Value(-0.0), true},
      {"0.1f and 0.1", Value(0.1f), Value(0.1), false},
      {"NaN and NaN", Value(nan), Value(nan), true},
      {"NaN and 0", Value(nan), Value(0), false},
      {"the same written text", Value::number(twentyDigits, "20240601123456789012"),
       Value::number(twentyDigits, "20240601123456789012"), true},
      {"two texts of one double", Value::number(twentyDigits, "20240601123456789012"),
       Value::number(twentyDigits, "20240601123456789013"), false},
      {"a written text and its double", Value::number(twentyDigits, "20240601123456789012"), Value(twentyDigits), false},
      {"1.10 and 1.1", Value::number(Number::fromDouble(1.1), "1.10"), Value(1.1), false},
      {"1e2 and 100", Value::number(Number::fromDouble(100), "1e2"), Value(100), false},
      {"-0 written and -0.0", Value::number(Number::fromDouble(-0.0), "-0"), Value(-0.0), false},
  };
  std::vector<Value> all;
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.a == p.b, p.equal);
    EXPECT_EQ(p.b == p.a, p.equal);
    // Equality is exactly a numeric compare of zero plus the same kept text, as this line checks
    // for every pair in both orders.
    EXPECT_EQ(p.a.number()->compare(*p.b.number()) == 0 && p.a.writtenNumberText() == p.b.writtenNumberText(), p.equal);
    if (p.equal) {
      EXPECT_EQ(p.a.hash(), p.b.hash());
    }
    all.push_back(p.a);
    all.push_back(p.b);
  }
  // Over every pair and triple of them: equal values hash alike, and equality is transitive.
  for (const Value& a : all)
    for (const Value& b : all) {
      // Every value from the table is tried against every other, so a cross-kind match such as
      // 2^53 with its double cannot chain into a false one.
      if (!(a == b)) continue;
      EXPECT_EQ(a.hash(), b.hash()) << a.description() << " " << b.description();
      for (const Value& c : all) {
        if (b == c) {
          EXPECT_TRUE(a == c) << a.description() << " " << b.description() << " " << c.description();
        }
      }
    }
  // Kept texts count inside containers and as keys too.
  Dictionary byId;
  // One double under two kept texts makes two keys, so the second setObject adds an entry rather
  // than replacing the first.
  byId.setObject("first", Value::number(twentyDigits, "20240601123456789012"));
  byId.setObject("second", Value::number(twentyDigits, "20240601123456789013"));
  EXPECT_EQ(byId.count(), 2u);
  EXPECT_EQ(byId[Value::number(twentyDigits, "20240601123456789013")].str(), "second");
  EXPECT_FALSE(Value(Array{Value::number(twentyDigits, "20240601123456789012")}) == Value(Array{Value(twentyDigits)}));
  // And in a number's description.
  EXPECT_EQ(Value::number(twentyDigits, "20240601123456789012").description(), "20240601123456789012");
}

// A number read as a text field: the text it was written as, or else its own text only when that
// is exactly the number.
TEST(Value, ANumberReadAsTextIsExactlyItsNumberOrNothing) {
  // Without kept text, a double gives text only when its shortest form reads back to it alone: the
  // double 2^53 is refused because 2^53 + 1 reads as it too, and 0.30000000000000004 because it
  // needs seventeen digits.
  const struct {
    const char* name;
    Value value;
    std::optional<std::string> text;
  } cases[] = {
      {"2^53 + 1", Value(9007199254740993LL), "9007199254740993"},
      {"2^64 - 1", Value(18446744073709551615ULL), "18446744073709551615"},
      {"true", Value(true), "1"},
      {"-12", Value(-12), "-12"},
      {"the double 2^53 - 1", Value(9007199254740991.0), "9007199254740991"},
      {"the double 2^53, which 2^53 + 1 reads as too", Value(9007199254740992.0), std::nullopt},
      {"the double of 20 digits", Value(20240601123456789012.0), std::nullopt},
      {"the double 1e22", Value(1e22), std::nullopt},
      {"the double -0", Value(-0.0), "0"},
      {"1.5", Value(1.5), "1.5"},
      {"0.1", Value(0.1), "0.1"},
      {"1e-7", Value(1e-7), "1e-07"},
      {"seventeen digits", Value(0.30000000000000004), std::nullopt},
      {"below the normal doubles", Value(5e-324), std::nullopt},
      {"NaN", Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {"infinite", Value(std::numeric_limits<double>::infinity()), std::nullopt},
      {"the float 0.1", Value(0.1f), std::nullopt},
      {"the float 2", Value(2.0f), "2"},
      {"written 20 digits", Value::number(Number::fromDouble(20240601123456789012.0), "20240601123456789012"),
       "20240601123456789012"},
      {"written 1.10", Value::number(Number::fromDouble(1.1), "1.10"), "1.10"},
      {"written 1e2", Value::number(Number::fromDouble(100), "1e2"), "1e2"},
      {"a text", Value("12"), std::nullopt},
      {"null", Value::null(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numberText(c.value), c.text);
    // exactNumberText sees only the Number, so it is checked just where no text was kept.
    if (const Number* number = c.value.number(); number && c.value.writtenNumberText().empty()) {
      EXPECT_EQ(exactNumberText(*number), c.text);
    }
  }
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
  // A date and a number of the same seconds are unequal, while two dates compare by their seconds,
  // fractions included.
  EXPECT_FALSE(Value::date(5) == Value(5));
  EXPECT_TRUE(Value::date(5.25) == Value::date(5.25));
  EXPECT_EQ(Value::date(5.25).hash(), Value::date(5.25).hash());
  EXPECT_FALSE(Value::date(5.25) == Value::date(5.5));
  EXPECT_EQ(*Value::date(-1.5).dateValue(), -1.5);
  // The in-place views are the handles' own storage: a change through a handle is seen there.
  Value held(list);
  list.addObject(3);
  // list held two items, so three here shows held reads the same storage that list changed.
  EXPECT_EQ(held.arrayValues()->size(), 3u);
  map.setObject(4, "j");
  // A new key goes to the back of a dictionary's entries.
  EXPECT_EQ(Value(map).dictionaryEntries()->back().second, Value(4));
}

TEST(Dictionary, KeepsInsertionOrderAcrossGrowthAndRemoval) {
  Dictionary d;
  // Keys are inserted from k20 down to k1, so the order kept is not sorted order; replacing k5
  // keeps its slot and removing k10 leaves 19 keys from k20 to k1.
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

// copy gives an immutable snapshot whose additions throw; adding nil and objectAtIndex past the
// end throw, while at returns nil instead.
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
  // setObject refuses nil with an exception, whereas setValue below takes nil as a removal.
  EXPECT_THROW(d.setObject(Value(), "k"), objc::Exception);
  d.setValue(1, "k");
  d.setValue(Value(), "k");  // nil removes
  EXPECT_EQ(d.count(), 0u);
}

TEST(Description, CollectionsAndDataAndDates) {
  Dictionary d{{"name", "a b"}, {"list", Array{1, "x"}}, {"cn", "\xE4\xB8\xAD"}};
  // Texts with a space are quoted and plain ones such as x are not, nested collections indent by
  // four spaces, and a non-ASCII character is written as a \U escape of its code point.
  EXPECT_EQ(Value(d).description(),
            "{\n    name = \"a b\";\n    list =     (\n        1,\n        x\n    );\n    cn = \"\\U4e2d\";\n}");
  EXPECT_EQ(Value(Array()).description(), "(\n)");
  // Data prints as hex in groups of four bytes.
  EXPECT_EQ(Value::data(Bytes{1, 2, 3, 4, 5}).description(), "<01020304 05>");
  // 978307200 seconds after 1970 is the start of 2001 in UTC, as the expected text shows.
  EXPECT_EQ(Value::date(978307200).description(), "2001-01-01 00:00:00 +0000");

  // The describer is process-wide; setting nullptr restores the default, and since EXPECT_EQ does
  // not return, the reset is reached even when the check above fails.
  setCollectionDescriber([](const Value& c, int) { return std::string("custom"); });
  EXPECT_EQ(Value(Array{1}).description(), "custom");
  setCollectionDescriber(nullptr);
  EXPECT_EQ(Value(Array{1}).description(), "(\n    1\n)");
}
