/*
 * Registers each test model with the runtime. Each OBJC_REGISTER body names the superclass, binds
 * member pointers to property names, and attaches class-method hooks that the key-value conversion
 * queries for keys, element classes, ignored names and new values. The class walk returns
 * properties in the order they are registered here, own class before ancestors, and the reflection
 * tests compare those sequences exactly. Hook lambdas receive their arguments as a vector of
 * values: per-name key hooks read the property name at index 0, and new-value hooks read the old
 * value at 0 and the property at 1.
 */
#include "KVModels.h"

#include "net/keyvalue/NSObjectProperty.h"
#include "net/keyvalue/NSObjectZQClass.h"

namespace kvtest {

namespace {
// Wraps a brace list as an array value, for candidate-key lists such as {"id", "order_id"} and for
// name lists such as {"password"}.
ns::Value arrayOf(std::initializer_list<ns::Value> items) { return ns::Value(ns::Array(items)); }
}  // namespace

OBJC_REGISTER(KVUser, NSObject) {
  cls.property("name", &KVUser::name);
  cls.property("age", &KVUser::age);
  cls.property("vip", &KVUser::vip);
}

OBJC_REGISTER(KVSample, NSObject) {
  cls.property("flag", &KVSample::flag);
  cls.property("c8", &KVSample::c8);
  cls.property("u8", &KVSample::u8);
  cls.property("s16", &KVSample::s16);
  cls.property("u16", &KVSample::u16);
  cls.property("i32", &KVSample::i32);
  cls.property("u32", &KVSample::u32);
  cls.property("i64", &KVSample::i64);
  cls.property("u64", &KVSample::u64);
  cls.property("f", &KVSample::f);
  cls.property("d", &KVSample::d);
  cls.property("text", &KVSample::text);
  cls.property("number", &KVSample::number);
  cls.property("price", &KVSample::price);
  cls.property("link", &KVSample::link);
  // The member is a generic value, so the explicit encoding is what makes its code "NSDate";
  // "anything" has the same member type and no encoding, so it stays "@".
  cls.property("when", &KVSample::when, "@\"NSDate\"");
  cls.property("anything", &KVSample::anything);
  cls.property("list", &KVSample::list);
  // Without this encoding an ns::Array member reports "NSArray", as "list" does; the string
  // overrides the inferred type.
  cls.property("mutableList", &KVSample::mutableList, "@\"NSMutableArray\"");
  cls.property("map", &KVSample::map);
  cls.property("mutableMap", &KVSample::mutableMap, "@\"NSMutableDictionary\"");
  cls.property("blob", &KVSample::blob);
  cls.property("owner", &KVSample::owner);
  cls.property("tags", &KVSample::tags);
}

OBJC_REGISTER(KVBase, NSObject) {
  cls.property("baseId", &KVBase::baseId);
  cls.property("baseName", &KVBase::baseName);
}

// Only the subclass's own property is registered here; the walk lists "title" and then KVBase's
// baseId and baseName.
OBJC_REGISTER(KVDerived, KVBase) { cls.property("title", &KVDerived::title); }

OBJC_REGISTER(KVItem, NSObject) {
  cls.property("sku", &KVItem::sku);
  cls.property("count", &KVItem::count);
}

OBJC_REGISTER(KVOrder, NSObject) {
  cls.property("orderId", &KVOrder::orderId);
  cls.property("buyer", &KVOrder::buyer);
  cls.property("items", &KVOrder::items);
  cls.property("moreItems", &KVOrder::moreItems);
  cls.property("links", &KVOrder::links);
  // "orderId" maps to a candidate list that the conversion tries in order ("id" before
  // "order_id"); "buyer" maps to a single renamed key.
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName, [](const std::vector<ns::Value>&) {
    return ns::Value(ns::Dictionary{{"orderId", arrayOf({"id", "order_id"})}, {"buyer", "buyer_info"}});
  });
  // Element classes are given three ways: as a class value (items), as a class name (moreItems),
  // and as "NSURL" for the address list.
  cls.classMethod(ZQKeyValueSelector::kv_objectClassInArray, [](const std::vector<ns::Value>&) {
    return ns::Value(
        ns::Dictionary{{"items", ns::Value(objc::getClass("KVItem"))}, {"moreItems", "KVItem"}, {"links", "NSURL"}});
  });
}

OBJC_REGISTER(KVNode, NSObject) {
  cls.property("label", &KVNode::label);
  cls.property("child", &KVNode::child);
  cls.property("children", &KVNode::children);
  // Names the class itself as the element class, so children nest recursively.
  cls.classMethod(ZQKeyValueSelector::kv_objectClassInArray,
                  [](const std::vector<ns::Value>&) { return ns::Value(ns::Dictionary{{"children", "KVNode"}}); });
}

OBJC_REGISTER(KVPathModel, NSObject) {
  cls.property("uid", &KVPathModel::uid);
  cls.property("third", &KVPathModel::third);
  cls.property("name", &KVPathModel::name);
  cls.property("first", &KVPathModel::first);
  // Each key is a path: "data.uid" descends through a dictionary, "list[2]" indexes an array under
  // a key, and "[0]" indexes the top-level value directly.
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName, [](const std::vector<ns::Value>&) {
    return ns::Value(ns::Dictionary{
        {"uid", "data.uid"}, {"third", "list[2]"}, {"name", "data.profile.name"}, {"first", "[0]"}});
  });
}

// Declares the superclass by name because the C++ class derives from objc::Object; the walk then
// stops at NSManagedObject, listing company, name, friendUser, plain for the employee.
OBJC_REGISTER_NAMED(KVManagedUser, "KVManagedUser", "NSManagedObject") {
  cls.property("name", &KVManagedUser::name);
  cls.property("friendUser", &KVManagedUser::friendUser);
  cls.property("plain", &KVManagedUser::plain);
}

OBJC_REGISTER(KVManagedEmployee, KVManagedUser) { cls.property("company", &KVManagedEmployee::company); }

OBJC_REGISTER(KVAccount, NSObject) {
  cls.property("account", &KVAccount::account);
  cls.property("password", &KVAccount::password);
  cls.property("loginTime", &KVAccount::loginTime);
  cls.property("user", &KVAccount::user);
  // A password is never archived in the clear.
  cls.classMethod(ZQKeyValueSelector::kv_ignoredCodingPropertyNames,
                  [](const std::vector<ns::Value>&) { return arrayOf({"password"}); });
}

// Expects a `cls` in scope, so it can only be used inside an OBJC_REGISTER body; it binds the five
// members that KV_HOOK_CLASS declares.
#define KV_HOOK_PROPERTIES(Name)            \
  cls.property("a", &Name::a);              \
  cls.property("b", &Name::b);              \
  cls.property("c", &Name::c);              \
  cls.property("d", &Name::d);              \
  cls.property("items", &Name::items);

OBJC_REGISTER(KVKeyHooks, NSObject) {
  KV_HOOK_PROPERTIES(KVKeyHooks)
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName121, [](const std::vector<ns::Value>& args) {
    // Returning nil for names other than "a" lets the dictionary hooks decide those properties, so
    // "b" becomes "B".
    return args.at(0).str() == "a" ? ns::Value("A") : ns::Value();
  });
  // "c" maps to its own name, which the precedence test treats as no decision, so the older hook's
  // "C2" applies; "items" gets two candidates.
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName, [](const std::vector<ns::Value>&) {
    return ns::Value(ns::Dictionary{{"b", "B"}, {"c", "c"}, {"items", arrayOf({"id", "uid"})}});
  });
  // Its "b" entry has no effect because the newer dictionary already answered "B"; only "c" takes
  // effect here.
  cls.classMethod(ZQKeyValueSelector::replacedKeyFromPropertyName, [](const std::vector<ns::Value>&) {
    return ns::Value(ns::Dictionary{{"c", "C2"}, {"b", "not used"}});
  });
}

OBJC_REGISTER(KVOldKeyHooks, NSObject) {
  KV_HOOK_PROPERTIES(KVOldKeyHooks)
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName121, [](const std::vector<ns::Value>& args) {
    // Answers for every property; the older function hook below still replaces this answer, even
    // when the older hook returns nil ("b" stays "b").
    return ns::Value("new_" + args.at(0).str());
  });
  cls.classMethod(ZQKeyValueSelector::replacedKeyFromPropertyName121, [](const std::vector<ns::Value>& args) {
    return args.at(0).str() == "a" ? ns::Value("old_a") : ns::Value();
  });
}

// No hooks at all: the registration test adds key and element-class registrations at runtime and
// clears them again.
OBJC_REGISTER(KVRegParent, NSObject) { KV_HOOK_PROPERTIES(KVRegParent) }
OBJC_REGISTER(KVRegChild, KVRegParent) { cls.property("e", &KVRegChild::e); }

OBJC_REGISTER(KVElementHooks, NSObject) {
  KV_HOOK_PROPERTIES(KVElementHooks)
  cls.classMethod(ZQKeyValueSelector::kv_objectClassInArray,
                  [](const std::vector<ns::Value>&) { return ns::Value(ns::Dictionary{{"items", "KVItem"}}); });
  // The older hook answers too and has no entry: it replaces the newer one's answer.
  cls.classMethod(ZQKeyValueSelector::objectClassInArray,
                  [](const std::vector<ns::Value>&) { return ns::Value(ns::Dictionary()); });
}

OBJC_REGISTER(KVNameHooks, NSObject) {
  // KVNameChild inherits this hook, so its total ignored list starts with "d".
  KV_HOOK_PROPERTIES(KVNameHooks)
  cls.classMethod(ZQKeyValueSelector::kv_ignoredPropertyNames, [](const std::vector<ns::Value>&) { return arrayOf({"d"}); });
}
OBJC_REGISTER(KVNameChild, KVNameHooks) { cls.property("e", &KVNameChild::e); }

OBJC_REGISTER(KVNewValueHooks, NSObject) {
  KV_HOOK_PROPERTIES(KVNewValueHooks)
  cls.classMethod(ZQKeyValueSelector::newValueFromOldValue, [](const std::vector<ns::Value>& args) {
    // Property "b" gets a prefixed value; every other property returns the old value unchanged, so
    // "c" arrives as given.
    auto property = args.at(1).as<ZQProperty>();
    if (property && property->name() == "b") return ns::Value("classop:" + args.at(0).str());
    return args.at(0);
  });
}
// Registers nothing of its own; its C++ instance hook answers "a" before this class operation is
// consulted.
OBJC_REGISTER(KVNewValueChild, KVNewValueHooks) {}

OBJC_REGISTER(KVNewValueFn, NSObject) { KV_HOOK_PROPERTIES(KVNewValueFn) }
OBJC_REGISTER(KVNewValueFnChild, KVNewValueFn) {}

OBJC_REGISTER(KVReentrant, NSObject) {
  KV_HOOK_PROPERTIES(KVReentrant)
  // Hooks that ask for the very lists being built.
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName, [](const std::vector<ns::Value>&) {
    // The precedence test expects five properties here, so "a" maps to "A5"; the property list is
    // already complete when keys are asked for.
    auto listed = properties(KVReentrant::class_());
    return ns::Value(ns::Dictionary{{"a", "A" + std::to_string(listed.size())}});
  });
  cls.classMethod(ZQKeyValueSelector::kv_allowedPropertyNames, [](const std::vector<ns::Value>&) {
    // The test expects the nested lookup to see an empty list while this list is being built, so
    // the answer is a and b; "unexpected" would show that a partial list leaked.
    auto inner = kv_totalAllowedPropertyNames(KVReentrant::class_());
    return inner.empty() ? arrayOf({"a", "b"}) : arrayOf({"unexpected"});
  });
}

OBJC_REGISTER(KVFlagParent, NSObject) {
  KV_HOOK_PROPERTIES(KVFlagParent)
  cls.classMethod(ZQKeyValueSelector::kv_replacedKeyFromPropertyName,
                  [](const std::vector<ns::Value>&) { return ns::Value(ns::Dictionary{{"a", "x.y"}}); });
}
OBJC_REGISTER(KVFlagChild, KVFlagParent) {}

OBJC_REGISTER(KVThreaded, NSObject) { KV_HOOK_PROPERTIES(KVThreaded) }
// The only property that the child adds; the rest come from the hook macro on KVThreaded.
OBJC_REGISTER(KVThreadedChild, KVThreaded) { cls.property("n", &KVThreadedChild::n); }

// Registers only the shared members and no hooks.
OBJC_REGISTER(KVCodingHooks, NSObject) { KV_HOOK_PROPERTIES(KVCodingHooks) }

}  // namespace kvtest
