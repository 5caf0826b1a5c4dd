/*
 * Tests reading and writing registered properties by key and by key path. Setting converts the
 * given value to the member's type. A refused set returns false with a KVC error and leaves the
 * member untouched. Object properties accept subclasses, and weak ones read nil once their target
 * is gone. Key paths step through objects, dictionaries and arrays, and a nil step ends the path
 * quietly. A class can also supply its own handling for undefined keys and for nil given to a
 * scalar.
 */
#include "platform/runtime/KeyValueCoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "TestClasses.h"

namespace rttest {
namespace {

// Gives the debug description stored in an error's user info, or an empty string when there is no
// error, for use in failure messages.
std::string reason(const ns::ErrorRef& e) { return e ? e->userInfo()[ns::NSDebugDescriptionErrorKey].str() : ""; }

// Each case sets a key, reads it back and compares by value. Integers keep their low bits: 300 -
// 256 gives 44 in c8, -1 gives 255 in u8, and 70000 - 65536 gives 4464 in u16. Doubles truncate,
// so 3.9 becomes 3. Text is parsed after leading spaces up to the first non-digit, out-of-range
// text clamps to the int32 maximum, and nil gives an empty string or array.
TEST(KeyValueCoding, SettingConvertsLikeThePlatform) {
  struct Case {
    const char* key;
    ns::Value in;
    ns::Value out;  // what reading the key gives afterwards
  } cases[] = {
      {"active", ns::Value(1), ns::Value(true)},
      {"active", ns::Value("YES"), ns::Value(true)},
      {"active", ns::Value("no"), ns::Value(false)},
      {"c8", ns::Value(300), ns::Value(44)},  // low 8 bits, as a char conversion
      {"u8", ns::Value(-1), ns::Value(255)},
      {"s16", ns::Value("-12"), ns::Value(-12)},
      {"u16", ns::Value(70000), ns::Value(4464)},
      {"i32", ns::Value(3.9), ns::Value(3)},
      {"i32", ns::Value("  12abc"), ns::Value(12)},
      {"i32", ns::Value("99999999999"), ns::Value(std::numeric_limits<std::int32_t>::max())},
      {"u32", ns::Value(7u), ns::Value(7u)},
      {"i64", ns::Value("-9000000000"), ns::Value(-9000000000ll)},
      {"u64", ns::Value("-5"), ns::Value(std::numeric_limits<std::uint64_t>::max() - 4)},  // keeps the bits
      {"u64", ns::Value("18446744073709551615"), ns::Value(std::numeric_limits<std::uint64_t>::max())},
      {"f", ns::Value("1e3"), ns::Value(1000.0f)},
      {"d", ns::Value(true), ns::Value(1.0)},
      {"level", ns::Value(9), ns::Value(9)},
      {"name", ns::Value("Ann"), ns::Value("Ann")},
      {"name", ns::Value(7), ns::Value("7")},
      {"name", ns::Value(), ns::Value("")},
      {"anything", ns::Value::null(), ns::Value::null()},
      {"tags", ns::Value(ns::Array{"a"}), ns::Value(ns::Array{"a"})},
      {"tags", ns::Value(), ns::Value(ns::Array())},
      {"extra", ns::Value(ns::Dictionary{{"k", 1}}), ns::Value(ns::Dictionary{{"k", 1}})},
      {"blob", ns::Value::data(ns::Bytes{1, 2}), ns::Value::data(ns::Bytes{1, 2})},
      {"birthday", ns::Value::date(86400), ns::Value::date(86400)},
  };
  auto p = std::make_shared<Person>();
  for (const auto& c : cases) {
    ns::ErrorRef error;
    // On a refusal, the error's reason is printed with the key.
    EXPECT_TRUE(objc::setValueForKey(*p, c.in, c.key, &error)) << c.key << " " << reason(error);
    ns::Value out = objc::valueForKey(*p, c.key, &error);
    EXPECT_TRUE(out.isEqual(c.out)) << c.key << " <- " << c.in.description() << " gave " << out.description();
  }
  // Scalars box with their own kind.
  EXPECT_EQ(objc::valueForKey(*p, "active").number()->kind(), ns::Number::Kind::Bool);
  EXPECT_EQ(objc::valueForKey(*p, "u64").number()->kind(), ns::Number::Kind::UInt);
  EXPECT_EQ(objc::valueForKey(*p, "f").number()->kind(), ns::Number::Kind::Float);
  // nameLength is computed from name, which the nil case above left empty, so it reads 0.
  EXPECT_EQ(objc::valueForKey(*p, "nameLength").number()->longLongValue(), 0);
}

TEST(KeyValueCoding, RefusalsAreErrorsAndLeaveTheValue) {
  auto p = std::make_shared<Person>();
  // Members get known values first, so the test can check afterwards that no refused set changed
  // them.
  p->i32 = 8;
  p->name = "kept";
  // Each refusal names a KVC error code and a fragment the reason must contain. The cases cover
  // nil for a scalar and a value of the wrong kind, including NSNull or a Person for an Address
  // property. Setting a read-only, computed or unknown key counts as an undefined key.
  struct Case {
    const char* key;
    ns::Value in;
    long code;
    const char* reasonContains;
  } cases[] = {
      {"i32", ns::Value(), objc::KVCNilValueForScalarError, "could not set nil as the value for the key i32."},
      {"i32", ns::Value(ns::Array()), objc::KVCValueKindError, "a value of type NSArray cannot be stored in the property i32 (type i)"},
      {"i32", ns::Value::null(), objc::KVCValueKindError, "NSNull"},
      {"name", ns::Value(ns::Dictionary()), objc::KVCValueKindError, "property name"},
      {"home", ns::Value(std::make_shared<Person>()), objc::KVCValueKindError, "property home"},
      {"home", ns::Value("street"), objc::KVCValueKindError, "property home"},
      {"secret", ns::Value(1), objc::KVCUndefinedKeyError, "setValue:forUndefinedKey:]: this class is not key value coding-compliant for the key secret."},
      {"nameLength", ns::Value(1), objc::KVCUndefinedKeyError, "for the key nameLength."},
      {"missing", ns::Value(1), objc::KVCUndefinedKeyError, "for the key missing."},
  };
  for (const auto& c : cases) {
    ns::ErrorRef error;
    EXPECT_FALSE(objc::setValueForKey(*p, c.in, c.key, &error)) << c.key;
    ASSERT_TRUE(error) << c.key;
    EXPECT_EQ(error->domain(), objc::KVCErrorDomain);
    EXPECT_EQ(error->code(), c.code) << c.key;
    EXPECT_NE(reason(error).find(c.reasonContains), std::string::npos) << reason(error);
  }
  EXPECT_EQ(p->i32, 8);
  EXPECT_EQ(p->name, "kept");
  // secret is read-only, so its initial 42 survives the attempted set.
  EXPECT_EQ(p->secret, 42);

  ns::ErrorRef error;
  // Reading an unknown key gives nil and an error whose reason names the class and the object's
  // address.
  EXPECT_TRUE(objc::valueForKey(*p, "missing", &error).isNil());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), objc::KVCUndefinedKeyError);
  EXPECT_NE(reason(error).find("[<Person 0x"), std::string::npos);
  EXPECT_NE(reason(error).find("valueForUndefinedKey:]: this class is not key value coding-compliant for the key missing."),
            std::string::npos);
  EXPECT_EQ(objc::valueForKey(*p, "secret").number()->intValue(), 42);  // read-only still reads
}

TEST(KeyValueCoding, ObjectsAndWeakReferences) {
  auto p = std::make_shared<Person>();
  auto home = std::make_shared<Address>();
  EXPECT_TRUE(objc::setValueForKey(*p, home, "home"));
  // The strong property holds the very object that was set.
  EXPECT_EQ(p->home, home);
  EXPECT_EQ(objc::valueForKey(*p, "home").object(), home);
  // nil clears an object property to nullptr, whereas a scalar refuses it.
  EXPECT_TRUE(objc::setValueForKey(*p, ns::Value(), "home"));
  EXPECT_EQ(p->home, nullptr);
  EXPECT_TRUE(objc::valueForKey(*p, "home").isNil());

  auto employee = std::make_shared<Employee>();  // a subclass fits a superclass-typed property
  // An Employee fits buddy, which is typed Person, because subclasses are accepted.
  EXPECT_TRUE(objc::setValueForKey(*p, employee, "buddy"));
  EXPECT_EQ(objc::valueForKey(*p, "buddy").object(), employee);
  employee.reset();
  // buddy is a weak_ptr, so once the test drops the only owner it reads nil.
  EXPECT_TRUE(objc::valueForKey(*p, "buddy").isNil());

  auto a = std::make_shared<Address>();
  // zip is optional: unset it reads nil, and setting nil empties it again.
  EXPECT_TRUE(objc::valueForKey(*a, "zip").isNil());
  EXPECT_TRUE(objc::setValueForKey(*a, "75001", "zip"));
  EXPECT_EQ(objc::valueForKey(*a, "zip").str(), "75001");
  EXPECT_TRUE(objc::setValueForKey(*a, ns::Value(), "zip"));
  EXPECT_FALSE(a->zip.has_value());
}

TEST(KeyValueCoding, InheritedPropertiesOfSubclasses) {
  auto e = std::make_shared<Employee>();
  EXPECT_TRUE(objc::setValueForKey(*e, "Acme", "company"));
  EXPECT_TRUE(objc::setValueForKey(*e, "Bo", "name"));
  // The target may also be an ns::Value wrapping the object.
  EXPECT_TRUE(objc::setValueForKey(ns::Value(e), 2500.5, "salary"));
  EXPECT_EQ(e->name, "Bo");
  EXPECT_EQ(e->company, "Acme");
  EXPECT_EQ(e->salary, 2500.5);
}

TEST(KeyValueCoding, KeyPathsThroughObjectsDictionariesAndArrays) {
  auto p = std::make_shared<Person>();
  p->home = std::make_shared<Address>();
  EXPECT_TRUE(objc::setValueForKeyPath(*p, "Lyon", "home.city"));
  EXPECT_EQ(p->home->city, "Lyon");
  EXPECT_EQ(objc::valueForKeyPath(*p, "home.city").str(), "Lyon");

  // The dictionary stores the shared pointer, so setting a path through it below changes p itself.
  ns::Dictionary root{{"person", p}, {"list", ns::Array{p, p}}};
  EXPECT_EQ(objc::valueForKeyPath(root, "person.home.city").str(), "Lyon");
  // Stepping through an array applies the rest of the path to each element and collects the
  // results, so list.home.city gives one Lyon per element.
  EXPECT_TRUE(objc::valueForKeyPath(root, "list.home.city").isEqual(ns::Array{"Lyon", "Lyon"}));
  EXPECT_TRUE(objc::setValueForKeyPath(root, "Nice", "person.home.city"));
  EXPECT_EQ(p->home->city, "Nice");

  // Dictionaries: a mutable one takes the value (nil removes); an immutable one refuses.
  ns::Dictionary settings{{"inner", ns::Dictionary{{"a", 1}}}};
  // A default ns::Dictionary is mutable, so the nested one takes the new key, and a nil value
  // removes a key.
  EXPECT_TRUE(objc::setValueForKeyPath(settings, 2, "inner.b"));
  EXPECT_EQ(settings["inner"]["b"].number()->intValue(), 2);
  EXPECT_TRUE(objc::setValueForKeyPath(settings, ns::Value(), "inner.a"));
  EXPECT_FALSE(settings["inner"].dictionary()->contains("a"));
  ns::ErrorRef error;
  // copy() gives an immutable dictionary, which refuses the key as undefined.
  EXPECT_FALSE(objc::setValueForKey(settings.copy(), 1, "x", &error));
  EXPECT_EQ(error->code(), objc::KVCUndefinedKeyError);

  // A nil step ends the path quietly; an unknown key is an error.
  p->home.reset();
  error.reset();
  EXPECT_TRUE(objc::valueForKeyPath(*p, "home.city", &error).isNil());
  EXPECT_FALSE(error);
  EXPECT_TRUE(objc::setValueForKeyPath(*p, "x", "home.city", &error));
  // An unknown key in the middle of a path is still an undefined-key error, for reads and sets
  // alike.
  EXPECT_TRUE(objc::valueForKeyPath(*p, "nope.city", &error).isNil());
  ASSERT_TRUE(error);
  EXPECT_NE(reason(error).find("for the key nope."), std::string::npos);
  error.reset();
  EXPECT_FALSE(objc::setValueForKeyPath(*p, 1, "nope.city", &error));
  EXPECT_TRUE(error);
  error.reset();
  // Text has no length key here, so reading it gives nil with an error.
  EXPECT_TRUE(objc::valueForKey(ns::Value("text"), "length", &error).isNil());
  EXPECT_TRUE(error);
}

TEST(KeyValueCoding, ObjectsMayHandleUndefinedKeysAndNil) {
  auto f = std::make_shared<Flexible>();
  // Flexible stores unknown keys in its own dictionary instead of refusing them.
  EXPECT_TRUE(objc::setValueForKey(*f, "v", "anything"));
  EXPECT_EQ(objc::valueForKey(*f, "anything").str(), "v");
  // Its setNilValueForKey turns nil into 0 for count, which starts at 5, instead of failing.
  EXPECT_TRUE(objc::setValueForKey(*f, ns::Value(), "count"));
  EXPECT_EQ(f->count, 0);
  // The key-path form reaches the same property through a wrapping value.
  EXPECT_TRUE(objc::setValueForKeyPath(ns::Value(f), 3, "count"));
  EXPECT_EQ(f->count, 3);
}

}  // namespace
}  // namespace rttest
