// Typed lists (std::vector members) as array properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestClasses.h"
#include "platform/runtime/KeyValueCoding.h"

namespace rttest {

// Roster has one vector member for each element kind under test (text, 32-bit integers and shared
// object pointers), plus a byte buffer, so the tests can compare how list members and raw bytes
// are described and converted.
class Roster : public objc::Object {
 public:
  OBJC_CLASS(Roster)
  std::vector<std::string> names;
  std::vector<std::int32_t> scores;
  std::vector<std::shared_ptr<Address>> addresses;
  ns::Bytes raw;
};

// Each key string registered here is the name that setValueForKey and valueForKey later look up,
// and each maps to its own member pointer.
OBJC_REGISTER(Roster, NSObject) {
  cls.property("names", &Roster::names);
  cls.property("scores", &Roster::scores);
  cls.property("addresses", &Roster::addresses);
  cls.property("raw", &Roster::raw);
}

namespace {

TEST(TypedList, EncodesAsAnArrayAndBytesStayData) {
  auto cls = Roster::class_();
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->propertyNamed("names")->typeEncoding(), "@\"NSArray\"");
  // The full attribute string of the object list is pinned, not only its type, so any change to
  // how object lists are described shows up here.
  EXPECT_EQ(cls->propertyNamed("addresses")->attributes(), "T@\"NSArray\",&,N,V_addresses");
  // ns::Bytes holds a sequence of elements too, yet it must keep the data encoding rather than
  // become a typed list.
  EXPECT_EQ(cls->propertyNamed("raw")->typeEncoding(), "@\"NSData\"");
}

TEST(TypedList, WritesOnlyWhenEveryElementFits) {
  auto r = std::make_shared<Roster>();
  auto home = std::make_shared<Address>();
  EXPECT_TRUE(objc::setValueForKey(*r, ns::Value(ns::Array{"a", 7}), "names"));  // numbers read as text
  EXPECT_EQ(r->names, (std::vector<std::string>{"a", "7"}));
  // Each element converts on its own: the text "2" is parsed to 2 and 3.5 is stored as 3, so a
  // fractional part is dropped rather than refused.
  EXPECT_TRUE(objc::setValueForKey(*r, ns::Value(ns::Array{1, "2", 3.5}), "scores"));
  EXPECT_EQ(r->scores, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_TRUE(objc::setValueForKey(*r, ns::Value(ns::Array{ns::Value(home)}), "addresses"));
  ASSERT_EQ(r->addresses.size(), 1u);
  EXPECT_EQ(r->addresses[0], home);

  // In each refused case either one element or the whole value cannot convert. The checks after
  // the loop show a refused write leaves the previous contents in place, so every element is
  // converted before anything is assigned.
  struct Case {
    const char* key;
    ns::Value in;
  } refused[] = {
      {"names", ns::Value(ns::Array{"a", ns::Dictionary()})},
      {"scores", ns::Value(ns::Array{1, ns::Value::null()})},
      {"addresses", ns::Value(ns::Array{ns::Value(home), "street"})},
      {"names", ns::Value("not a list")},
  };
  for (const auto& c : refused) {
    ns::ErrorRef error;
    EXPECT_FALSE(objc::setValueForKey(*r, c.in, c.key, &error)) << c.key;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), objc::KVCValueKindError);
  }
  EXPECT_EQ(r->names, (std::vector<std::string>{"a", "7"}));
  EXPECT_EQ(r->scores, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(r->addresses.size(), 1u);

  // An empty (nil) value is accepted and clears the list rather than being refused as the wrong
  // kind.
  EXPECT_TRUE(objc::setValueForKey(*r, ns::Value(), "names"));
  EXPECT_TRUE(r->names.empty());
}

TEST(TypedList, ReadsBoxEveryElementWithNullForNil) {
  auto r = std::make_shared<Roster>();
  r->scores = {4, 5};
  // The null pointer is kept as a second element; reading boxes it as null instead of skipping it,
  // so the count stays 2.
  r->addresses = {std::make_shared<Address>(), nullptr};
  ns::Value scores = objc::valueForKey(*r, "scores");
  EXPECT_TRUE(scores.isEqual(ns::Value(ns::Array{4, 5})));
  ns::Value addresses = objc::valueForKey(*r, "addresses");
  ASSERT_TRUE(addresses.array());
  EXPECT_EQ(addresses.array()->count(), 2u);
  EXPECT_TRUE(addresses.at(0).as<Address>());
  EXPECT_TRUE(addresses.at(1).isNull());
}

}  // namespace
}  // namespace rttest
