/*
 * Registers the test model classes with the runtime, each under its name and superclass, with
 * properties declared in the order the class tests expect.
 */
#include "TestClasses.h"

namespace rttest {

OBJC_REGISTER(Address, NSObject) {
  cls.property("city", &Address::city);
  cls.property("zip", &Address::zip);
}

OBJC_REGISTER(Person, NSObject) {
  cls.property("active", &Person::active);
  cls.property("c8", &Person::c8);
  cls.property("u8", &Person::u8);
  cls.property("s16", &Person::s16);
  cls.property("u16", &Person::u16);
  cls.property("i32", &Person::i32);
  cls.property("u32", &Person::u32);
  cls.property("i64", &Person::i64);
  cls.property("u64", &Person::u64);
  cls.property("f", &Person::f);
  cls.property("d", &Person::d);
  cls.property("level", &Person::level);
  cls.property("name", &Person::name);
  cls.property("anything", &Person::anything);
  cls.property("home", &Person::home);
  cls.property("tags", &Person::tags);
  cls.property("extra", &Person::extra);
  cls.property("blob", &Person::blob);
  // The encoding is given explicitly because birthday is a plain value, which would otherwise
  // encode as @, like anything.
  cls.property("birthday", &Person::birthday, "@\"NSDate\"");
  cls.property("buddy", &Person::buddy);
  // Read-only: it can be read by key, but a set is refused as an undefined key.
  cls.readonlyProperty("secret", &Person::secret);
  // Computed from name, with an explicit q encoding and only a getter, so a set is refused too.
  cls.property("nameLength", "q", [](const Person& p) { return ns::Value(static_cast<long long>(p.name.size())); });
  // A class method that Employee answers through its superclass.
  cls.classMethod("tagsElementClass", [](const std::vector<ns::Value>&) { return ns::Value(objc::getClass("Address")); });
}

OBJC_REGISTER(Employee, Person) {
  cls.property("company", &Employee::company);
  cls.property("salary", &Employee::salary);
}

OBJC_REGISTER(Flexible, NSObject) { cls.property("count", &Flexible::count); }

// Registered without properties; having no default constructor, it cannot be created by name.
OBJC_REGISTER(NeedsArgument, NSObject) {}

}  // namespace rttest
