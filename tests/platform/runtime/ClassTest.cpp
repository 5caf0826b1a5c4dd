/*
 * Tests the class registry on the classes registered in TestClasses.cpp. It covers looking classes
 * up and making instances by name, class names that follow the dynamic type, kind tests that walk
 * the superclass chain, and a second registration of a name being ignored. Property tests check
 * declaration order, type encodings and attribute strings, and how inherited properties and class
 * methods are reached through the superclass.
 */
#include "platform/runtime/Class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestClasses.h"
#include "platform/core/Log.h"

namespace rttest {
namespace {

TEST(ClassRegistry, LookUpAndCreateByName) {
  objc::ClassRef person = objc::getClass("Person");
  ASSERT_TRUE(person);
  EXPECT_EQ(person->name(), "Person");
  EXPECT_EQ(person->superclass()->name(), "NSObject");
  // Lookup by name and the static accessor give the same class handle; an unknown name gives
  // nullptr rather than throwing.
  EXPECT_EQ(person, Person::class_());
  EXPECT_EQ(objc::getClass("NoSuchClass"), nullptr);

  // createInstance uses the default constructor, so the result is a real Employee that
  // dynamic_pointer_cast accepts.
  objc::ObjectRef made = objc::getClass("Employee")->createInstance();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->className(), "Employee");
  EXPECT_TRUE(std::dynamic_pointer_cast<Employee>(made));
  EXPECT_EQ(objc::getClass("NSObject")->createInstance()->className(), "NSObject");
  // Without a default constructor (or a registered factory) nothing can be made by name.
  EXPECT_EQ(objc::getClass("NeedsArgument")->createInstance(), nullptr);
  EXPECT_EQ(objc::getClass("NSString")->createInstance(), nullptr);
}

TEST(ClassRegistry, ClassNamesFollowTheDynamicType) {
  // Through a Person pointer, the name still comes from the object's dynamic type.
  std::shared_ptr<Person> p = std::make_shared<Employee>();
  EXPECT_EQ(p->className(), "Employee");
  EXPECT_EQ(std::make_shared<Person>()->className(), "Person");
  EXPECT_EQ(objc::classOf(*p)->name(), "Employee");
}

TEST(ClassRegistry, KindTestsWalkTheSuperclassChain) {
  auto employee = std::make_shared<Employee>();
  auto person = std::make_shared<Person>();
  // Each case pairs a value with a class name. A default ns::Array counts as mutable while its
  // copy does not, a bool is an NSValue, and an empty value is not even an NSObject.
  struct Case {
    ns::Value value;
    const char* className;
    bool expected;
  } cases[] = {
      {employee, "Employee", true},
      {employee, "Person", true},
      {employee, "NSObject", true},
      {person, "Employee", false},
      {person, "Address", false},
      {ns::Value("text"), "NSString", true},
      {ns::Value("text"), "NSNumber", false},
      {ns::Value(3), "NSNumber", true},
      {ns::Value(true), "NSValue", true},
      {ns::Value(ns::Array()), "NSArray", true},
      {ns::Value(ns::Array()), "NSMutableArray", true},
      {ns::Value(ns::Array().copy()), "NSMutableArray", false},
      {ns::Value(ns::Dictionary().copy()), "NSDictionary", true},
      {ns::Value::data(ns::Bytes{1}), "NSData", true},
      {ns::Value::date(0), "NSDate", true},
      {ns::Value::null(), "NSNull", true},
      {ns::Value(), "NSObject", false},
  };
  // The value's description and the class name are streamed so that a failing case can be told
  // apart.
  for (const auto& c : cases)
    EXPECT_EQ(objc::isKindOf(c.value, c.className), c.expected) << c.value.description() << " " << c.className;
  // The same test also accepts an object directly instead of a value.
  EXPECT_TRUE(objc::isKindOf(*employee, "Person"));
  EXPECT_TRUE(objc::getClass("Employee")->isSubclassOf(*objc::getClass("Person")));
  // isSubclassOf accepts either a class or a class name.
  EXPECT_TRUE(objc::getClass("NSDecimalNumber")->isSubclassOf("NSValue"));
  // The chain is followed upward only, so a superclass is not a subclass of its own subclass.
  EXPECT_FALSE(objc::getClass("Person")->isSubclassOf("Employee"));
}

TEST(ClassRegistry, RegisteringANameTwiceKeepsTheFirst) {
  // Collects log output for the length of the test so that the warning can be checked.
  ns::LogCapture capture;
  objc::ClassDescription again;
  again.name = "Person";
  again.superclassName = "NSObject";
  // The new description declares no properties, so a non-empty, equal-sized property list shows
  // that the first registration was returned unchanged.
  objc::ClassRef kept = objc::registerClass(std::move(again));
  EXPECT_EQ(kept, objc::getClass("Person"));
  EXPECT_EQ(kept->properties().size(), Person::class_()->properties().size());
  EXPECT_FALSE(kept->properties().empty());
  EXPECT_TRUE(capture.contains("class Person is registered twice"));
}

// Rows follow Person's registration order. Each attribute string is T plus the encoding, then &
// for a strong object or W for a weak one, R for read-only, N, and V_ with the property name.
// Scalars carry no ownership mark, and level encodes as s because Level's underlying type is
// int16.
TEST(ClassProperties, DeclarationOrderEncodingsAndAttributes) {
  struct Row {
    const char* name;
    const char* encoding;
    const char* attributes;
  } rows[] = {
      {"active", "B", "TB,N,V_active"},
      {"c8", "c", "Tc,N,V_c8"},
      {"u8", "C", "TC,N,V_u8"},
      {"s16", "s", "Ts,N,V_s16"},
      {"u16", "S", "TS,N,V_u16"},
      {"i32", "i", "Ti,N,V_i32"},
      {"u32", "I", "TI,N,V_u32"},
      {"i64", "q", "Tq,N,V_i64"},
      {"u64", "Q", "TQ,N,V_u64"},
      {"f", "f", "Tf,N,V_f"},
      {"d", "d", "Td,N,V_d"},
      {"level", "s", "Ts,N,V_level"},
      {"name", "@\"NSString\"", "T@\"NSString\",&,N,V_name"},
      {"anything", "@", "T@,&,N,V_anything"},
      {"home", "@\"Address\"", "T@\"Address\",&,N,V_home"},
      {"tags", "@\"NSArray\"", "T@\"NSArray\",&,N,V_tags"},
      {"extra", "@\"NSDictionary\"", "T@\"NSDictionary\",&,N,V_extra"},
      {"blob", "@\"NSData\"", "T@\"NSData\",&,N,V_blob"},
      {"birthday", "@\"NSDate\"", "T@\"NSDate\",&,N,V_birthday"},
      {"buddy", "@\"Person\"", "T@\"Person\",W,N,V_buddy"},
      {"secret", "i", "Ti,R,N,V_secret"},
      {"nameLength", "q", "Tq,R,N,V_nameLength"},
  };
  const auto& props = objc::getClass("Person")->properties();
  ASSERT_EQ(props.size(), std::size(rows));
  for (std::size_t i = 0; i < props.size(); ++i) {
    EXPECT_EQ(props[i]->name(), rows[i].name);
    EXPECT_EQ(props[i]->typeEncoding(), rows[i].encoding) << rows[i].name;
    EXPECT_EQ(props[i]->attributes(), rows[i].attributes) << rows[i].name;
    // The encoding is what lies between "T" and the first comma.
    const std::string& a = props[i]->attributes();
    // For Ti,R,N,V_secret the first comma is at index 2, so substr(1, 1) gives i.
    EXPECT_EQ(a.substr(1, a.find(',') - 1), props[i]->typeEncoding());
  }
  // Index 1 is zip, an optional string, which encodes like a plain NSString.
  EXPECT_EQ(objc::getClass("Address")->properties()[1]->typeEncoding(), "@\"NSString\"");  // optional text
}

TEST(ClassProperties, InheritedPropertiesComeThroughTheSuperclass) {
  objc::ClassRef employee = objc::getClass("Employee");
  std::vector<std::string> own;
  for (const objc::Property* p : employee->properties()) own.push_back(p->name());
  // properties() lists only what the class itself declared.
  EXPECT_EQ(own, (std::vector<std::string>{"company", "salary"}));

  // Walking the chain lists the subclass's own properties first, then each ancestor's.
  std::vector<std::string> all;
  // The loop ends when superclass() gives an empty handle at the root.
  for (objc::ClassRef c = employee; c; c = c->superclass())
    for (const objc::Property* p : c->properties()) all.push_back(p->name());
  ASSERT_EQ(all.size(), 2 + objc::getClass("Person")->properties().size());
  // Index 2 is the first property Person declared, right after Employee's two.
  EXPECT_EQ(all[2], "active");

  // The handle of an inherited property is the declaring class's.
  EXPECT_EQ(employee->propertyNamed("name"), objc::getClass("Person")->propertyNamed("name"));
  EXPECT_EQ(employee->propertyNamed("nothing"), nullptr);
}

TEST(ClassMethods, AnsweredThroughTheChain) {
  // The class method is registered on Person only, and Employee answers it through its superclass.
  for (const char* name : {"Person", "Employee"}) {
    objc::ClassRef c = objc::getClass(name);
    EXPECT_TRUE(c->respondsToSelector("tagsElementClass")) << name;
    ns::Value answer = c->performSelector("tagsElementClass");
    ASSERT_TRUE(answer.isObject());
    EXPECT_EQ(answer.as<objc::Class>()->name(), "Address");
  }
  EXPECT_FALSE(objc::getClass("Address")->respondsToSelector("tagsElementClass"));
  // Performing a selector the class lacks gives nil instead of throwing.
  EXPECT_TRUE(objc::getClass("Address")->performSelector("tagsElementClass").isNil());
}

}  // namespace
}  // namespace rttest
