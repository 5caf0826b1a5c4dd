// Property reflection: type parsing, key paths, class walks, Foundation classes, hook
// precedence, name lists, new values and cache invalidation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KVModels.h"
#include "net/keyvalue/NSObjectProperty.h"
#include "net/keyvalue/NSObjectZQClass.h"
#include "net/keyvalue/NSObjectZQKeyValue.h"
#include "net/keyvalue/ZQFoundation.h"
#include "net/keyvalue/ZQPropertyType.h"
#include "platform/runtime/LoadHooks.h"

namespace kvtest {
namespace {

// Names in the order properties() returns them, own class first and then ancestors; the walk tests
// compare these vectors exactly.
std::vector<std::string> propertyNames(const objc::ClassRef& cls) {
  std::vector<std::string> names;
  for (const auto& p : properties(cls)) names.push_back(p->name());
  return names;
}

// "data(key) list(key) 0(index)" for checking parsed paths.
std::string describe(const ZQPropertyKeyPath& path) {
  std::string out;
  // Index steps are told apart by their step type, not by the text, so a numeric step name still
  // prints "(key)" unless it was parsed from brackets.
  for (const auto& step : path) {
    if (!out.empty()) out += " ";
    out += step->name() + (step->type() == ZQPropertyKeyTypeArray ? "(index)" : "(key)");
  }
  return out;
}

// A single string key is returned as it is; a candidate list is joined with '|' so the order stays
// visible ("id|uid"); any other value gives empty text.
std::string describeKeys(const ns::Value& key) {
  if (const std::string* s = key.string()) return *s;
  std::string out;
  if (auto a = key.array())
    for (const auto& v : a->values()) out += (out.empty() ? "" : "|") + v.str();
  return out;
}

// Searches the full list, inherited properties included; returns nullptr when no name matches.
ZQPropertyRef propertyNamed(const objc::ClassRef& cls, const std::string& name) {
  for (const auto& p : properties(cls))
    if (p->name() == name) return p;
  return nullptr;
}

// The named load hook must appear among those that ran, and its flag must read true both on
// NSObject and on a model class.
TEST(Load, TheModelMappingHookRunsInItsPlace) {
  std::vector<std::string> ran = objc::ranLoadHooks();
  auto it = std::find(ran.begin(), ran.end(), "model mapping caches and number formatter");
  ASSERT_NE(it, ran.end());
  // It set the reference-replaced-key flag on the root class.
  EXPECT_TRUE(kv_isReferenceReplacedKeyWhenCreatingKeyValues(objc::getClass("NSObject")));
  EXPECT_TRUE(kv_isReferenceReplacedKeyWhenCreatingKeyValues(KVUser::class_()));
}

// Covers number codes, the boolean-like B/c/C, Foundation number classes, an unknown class name
// that keeps its code but has no class, bare "@" as id, and the encodings marked KVC-disabled.
TEST(PropertyType, EncodingTable) {
  struct Case {
    const char* encoding;
    bool number, boolean, id, kvcDisabled, foundation;
    const char* typeClass;  // nullptr: none
    const char* code;
  } cases[] = {
      {"i", true, false, false, false, false, nullptr, "i"},
      {"I", true, false, false, false, false, nullptr, "I"},
      {"q", true, false, false, false, false, nullptr, "q"},
      {"Q", true, false, false, false, false, nullptr, "Q"},
      {"l", true, false, false, false, false, nullptr, "l"},
      {"L", true, false, false, false, false, nullptr, "L"},
      {"s", true, false, false, false, false, nullptr, "s"},
      {"S", true, false, false, false, false, nullptr, "S"},
      {"f", true, false, false, false, false, nullptr, "f"},
      {"d", true, false, false, false, false, nullptr, "d"},
      {"B", true, true, false, false, false, nullptr, "B"},
      {"c", true, true, false, false, false, nullptr, "c"},
      {"C", true, true, false, false, false, nullptr, "C"},
      {"@\"NSNumber\"", true, false, false, false, true, "NSNumber", "NSNumber"},
      {"@\"NSDecimalNumber\"", true, false, false, false, true, "NSDecimalNumber", "NSDecimalNumber"},
      {"@\"NSString\"", false, false, false, false, true, "NSString", "NSString"},
      {"@\"NSMutableArray\"", false, false, false, false, true, "NSMutableArray", "NSMutableArray"},
      {"@\"KVUser\"", false, false, false, false, false, "KVUser", "KVUser"},
      {"@\"NoSuchClassAnywhere\"", false, false, false, false, false, nullptr, "NoSuchClassAnywhere"},
      {"@", false, false, true, false, false, nullptr, "@"},
      {":", false, false, false, true, false, nullptr, ":"},
      {"^{objc_ivar=}", false, false, false, true, false, nullptr, "^{objc_ivar=}"},
      {"^{objc_method=}", false, false, false, true, false, nullptr, "^{objc_method=}"},
      {"", false, false, false, true, false, nullptr, ""},
      {"{CGPoint=dd}", false, false, false, false, false, nullptr, "{CGPoint=dd}"},
      {"*", false, false, false, false, false, nullptr, "*"},
      {"#", false, false, false, false, false, nullptr, "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    // The string_view overload is used so the empty-encoding row reaches the parser rather than
    // the absent case below.
    ZQPropertyTypeRef t = ZQPropertyType::cachedTypeWithCode(std::string_view(c.encoding));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->isNumberType(), c.number);
    EXPECT_EQ(t->isBoolType(), c.boolean);
    EXPECT_EQ(t->isIdType(), c.id);
    EXPECT_EQ(t->isKVCDisabled(), c.kvcDisabled);
    EXPECT_EQ(t->isFromFoundation(), c.foundation);
    // Both sides map a missing class to "none", so a missing class and a wrong class both print as
    // names.
    EXPECT_EQ(t->typeClass() ? t->typeClass()->name() : std::string("none"), c.typeClass ? c.typeClass : "none");
    EXPECT_EQ(t->code(), c.code);
  }
  // An absent encoding yields no record at all.
  EXPECT_EQ(ZQPropertyType::cachedTypeWithCode(std::optional<std::string>()), nullptr);
}

TEST(PropertyType, RecordsAreSharedPerEncodingAndPerDeclaration) {
  EXPECT_EQ(ZQPropertyType::cachedTypeWithCode(std::string_view("q")),
            ZQPropertyType::cachedTypeWithCode(std::string_view("q")));
  // Two declarations of the same encoding share the type; each declaration has one record,
  // shared by the declaring class and its subclasses.
  ZQPropertyRef baseName = propertyNamed(KVBase::class_(), "baseName");
  ZQPropertyRef title = propertyNamed(KVDerived::class_(), "title");
  ASSERT_TRUE(baseName && title);
  // Both members are std::string, so both properties point to the same type record.
  EXPECT_EQ(baseName->type(), title->type());
  // Looking up an inherited name through the subclass returns the very record that the declaring
  // class holds.
  EXPECT_EQ(propertyNamed(KVDerived::class_(), "baseName"), baseName);
  EXPECT_EQ(baseName->srcClass(), KVBase::class_());
}

// Checks that C++ member types infer codes: std::string gives NSString, a string vector gives
// NSArray, Bytes gives NSData, a shared_ptr gives the model's class name, and explicit encodings
// override these.
TEST(PropertyType, MemberTypesGiveTheirEncodings) {
  struct Case {
    const char* property;
    const char* code;
  } cases[] = {
      {"flag", "B"},      {"c8", "c"},         {"u8", "C"},          {"s16", "s"},
      {"u16", "S"},       {"i32", "i"},        {"u32", "I"},         {"i64", "q"},
      {"u64", "Q"},       {"f", "f"},          {"d", "d"},           {"text", "NSString"},
      {"number", "NSNumber"}, {"price", "NSDecimalNumber"}, {"link", "NSURL"}, {"when", "NSDate"},
      {"anything", "@"},  {"list", "NSArray"}, {"mutableList", "NSMutableArray"}, {"blob", "NSData"},
      {"owner", "KVUser"}, {"tags", "NSArray"},
  };
  for (const auto& c : cases) {
    ZQPropertyRef p = propertyNamed(KVSample::class_(), c.property);
    ASSERT_TRUE(p) << c.property;
    EXPECT_EQ(p->type()->code(), c.code) << c.property;
  }
}

TEST(PropertyKey, ParsesKeyPaths) {
  // A bare property serves only as the key parser here.
  ZQProperty probe;
  struct Case {
    const char* key;
    const char* steps;
  } cases[] = {
      {"data.list[0].name", "data(key) list(key) 0(index) name(key)"},
      {"matrix[1][2]", "matrix(key) 1(index) 2(index)"},
      {"[3]", "3(index)"},
      {"a[0", "a(key)"},
      {"a..b", "a(key) (key) b(key)"},
      {"plain", "plain(key)"},
      {"", ""},
  };
  // "a[0" keeps only "a" because the bracket never closes, "a..b" keeps an empty key step between
  // the dots, and "" yields no steps.
  for (const auto& c : cases) EXPECT_EQ(describe(probe.propertyKeysWithStringKey(c.key)), c.steps) << c.key;
}

TEST(PropertyKey, StepsReadOnlyWhatFits) {
  ZQProperty probe;
  // A nested dictionary and a two-element array, so both key and index steps have something to
  // read.
  ns::Value dictionary(ns::Dictionary{{"user", ns::Dictionary{{"name", "x"}}}, {"items", ns::Array{"a", "b"}}});
  struct Case {
    const char* key;
    ns::Value expected;
  } cases[] = {
      {"user.name", ns::Value("x")}, {"items[1]", ns::Value("b")}, {"items[0]", ns::Value("a")},
      {"items[2]", ns::Value()},     {"items[-1]", ns::Value()},   {"user[0]", ns::Value()},
      {"items.name", ns::Value()},   {"user.name.more", ns::Value()}, {"missing.name", ns::Value()},
  };
  for (const auto& c : cases) {
    ns::Value v = dictionary;
    // Each step reads from the previous result, so a step that does not fit yields nil and every
    // later step keeps it nil.
    for (const auto& step : probe.propertyKeysWithStringKey(c.key)) v = step->valueInObject(v);
    // The kind is compared as well, so a result of the wrong type cannot pass by comparing equal.
    EXPECT_TRUE(v.isEqual(c.expected) && v.kind() == c.expected.kind()) << c.key << " gave " << v.description();
  }
}

TEST(ClassWalk, ListsOwnPropertiesThenAncestorsUpToFoundation) {
  EXPECT_EQ(propertyNames(KVDerived::class_()), (std::vector<std::string>{"title", "baseId", "baseName"}));
  EXPECT_EQ(propertyNames(KVManagedEmployee::class_()), (std::vector<std::string>{"company", "name", "friendUser", "plain"}));
  // NSObject lists nothing itself, and a null class yields an empty list instead of failing.
  EXPECT_TRUE(propertyNames(objc::getClass("NSObject")).empty());
  EXPECT_TRUE(properties(nullptr).empty());

  std::vector<std::string> walked, all;
  kv_enumerateClasses(KVDerived::class_(), [&](const objc::ClassRef& c, bool&) { walked.push_back(c->name()); });
  kv_enumerateAllClasses(KVDerived::class_(), [&](const objc::ClassRef& c, bool&) { all.push_back(c->name()); });
  // The plain walk stops before the Foundation root, while the full walk ends with NSObject.
  EXPECT_EQ(walked, (std::vector<std::string>{"KVDerived", "KVBase"}));
  EXPECT_EQ(all, (std::vector<std::string>{"KVDerived", "KVBase", "NSObject"}));

  // The receiving class is passed even when it is a Foundation class; the stop flag is obeyed.
  std::vector<std::string> foundation, stopped;
  kv_enumerateClasses(objc::getClass("NSMutableString"),
                      [&](const objc::ClassRef& c, bool&) { foundation.push_back(c->name()); });
  // Setting stop in the first callback ends the walk after KVDerived.
  kv_enumerateAllClasses(KVDerived::class_(), [&](const objc::ClassRef& c, bool& stop) {
    stopped.push_back(c->name());
    stop = true;
  });
  EXPECT_EQ(foundation, (std::vector<std::string>{"NSMutableString"}));
  EXPECT_EQ(stopped, (std::vector<std::string>{"KVDerived"}));

  std::vector<std::string> enumerated;
  kv_enumerateProperties(KVDerived::class_(), [&](const ZQPropertyRef& p, bool& stop) {
    enumerated.push_back(p->name());
    // Stops after the second property, so only "title" and the first inherited "baseId" are
    // collected.
    stop = enumerated.size() == 2;
  });
  EXPECT_EQ(enumerated, (std::vector<std::string>{"title", "baseId"}));
}

TEST(ClassWalk, FoundationClasses) {
  // The Foundation set holds exactly nine classes.
  EXPECT_EQ(ZQFoundation::foundationClasses().size(), 9u);
  struct Case {
    const char* name;
    bool foundation;
  } cases[] = {
      {"NSObject", true},       {"NSManagedObject", true}, {"NSMutableString", true}, {"NSDecimalNumber", true},
      {"NSNumber", true},       {"NSURL", true},           {"NSMutableDictionary", true}, {"NSMutableAttributedString", true},
      {"NSError", true},        {"KVUser", false},         {"KVDerived", false},      {"KVManagedUser", false},
  };
  // KVManagedUser sits under NSManagedObject but is not itself a Foundation class.
  for (const auto& c : cases) EXPECT_EQ(ZQFoundation::isClassFromFoundation(objc::getClass(c.name)), c.foundation) << c.name;
  EXPECT_FALSE(ZQFoundation::isClassFromFoundation(objc::ClassRef()));
}

TEST(Hooks, KeyPrecedence) {
  struct Case {
    objc::ClassRef cls;
    const char* property;
    const char* key;
  } cases[] = {
      {KVKeyHooks::class_(), "a", "A"},          // key-function hook
      {KVKeyHooks::class_(), "b", "B"},          // dictionary hook
      {KVKeyHooks::class_(), "c", "C2"},         // the newer dictionary names the property itself: the older decides
      {KVKeyHooks::class_(), "d", "d"},          // nothing answers: the name
      {KVKeyHooks::class_(), "items", "id|uid"},  // a list of candidates
      {KVOldKeyHooks::class_(), "a", "old_a"},   // the older function hook replaces the newer one's answer...
      {KVOldKeyHooks::class_(), "b", "b"},       // ...even with none
  };
  // propertyKey returns either one key string or an array of candidates, and describeKeys renders
  // both.
  for (const auto& c : cases) EXPECT_EQ(describeKeys(propertyKey(c.cls, c.property)), c.key) << c.cls->name() << "." << c.property;
  // An empty property name yields no key.
  EXPECT_TRUE(propertyKey(KVKeyHooks::class_(), "").isNil());

  // Candidates are tried in order.
  auto model = std::static_pointer_cast<KVKeyHooks>(kv_objectWithKeyValues(
      KVKeyHooks::class_(), ns::Value(ns::Dictionary{{"uid", ns::Array{"second"}}, {"A", "a-value"}, {"C2", "c-value"}})));
  ASSERT_TRUE(model);
  // "id" is absent, so the second candidate "uid" supplies the one-element list.
  EXPECT_EQ(model->items.count(), 1u);
  EXPECT_EQ(model->a, "a-value");
  EXPECT_EQ(model->c, "c-value");
  model = std::static_pointer_cast<KVKeyHooks>(kv_objectWithKeyValues(
      KVKeyHooks::class_(), ns::Value(ns::Dictionary{{"uid", ns::Array{"2"}}, {"id", ns::Array{"1", "1"}}})));
  // Both candidates are present and "id" comes first, so its two elements win over uid's one.
  EXPECT_EQ(model->items.count(), 2u);
}

TEST(Hooks, RegistrationsWalkTheChainAndInvalidateCachedLists) {
  objc::ClassRef parent = KVRegParent::class_(), child = KVRegChild::class_();
  // Lists are cached before anything is registered.
  ASSERT_EQ(propertyNames(child), (std::vector<std::string>{"e", "a", "b", "c", "d", "items"}));
  // Before any registration the key for "a" is its own name.
  EXPECT_EQ(describe(propertyNamed(child, "a")->propertyKeysForClass(child).at(0)), "a(key)");

  // The child's lists were cached above; the following checks pass only because registering on the
  // parent invalidates them.
  kv_setupReplacedKeyFromPropertyName(parent, [] { return ns::Value(ns::Dictionary{{"a", "info.a"}, {"b", "b"}}); });
  kv_setupObjectClassInArray(parent, [] { return ns::Value(ns::Dictionary{{"items", "KVItem"}}); });
  EXPECT_EQ(describe(propertyNamed(child, "a")->propertyKeysForClass(child).at(0)), "info(key) a(key)");
  // The child resolves the element class through the parent's registration.
  EXPECT_EQ(propertyNamed(child, "items")->objectClassInArrayForClass(child), KVItem::class_());
  EXPECT_EQ(describeKeys(propertyKey(child, "b")), "b");

  // A key function anywhere on the chain comes before replaced keys.
  kv_setupReplacedKeyFromPropertyName121(parent, [](const std::string& name) {
    return name == "b" ? ns::Value("B_" + name) : ns::Value();
  });
  // The key function takes precedence over the dictionary's "b" entry.
  EXPECT_EQ(describeKeys(propertyKey(child, "b")), "B_b");
  // The function returns nil for "a", so the dictionary's path "info.a" still applies.
  EXPECT_EQ(describeKeys(propertyKey(child, "a")), "info.a");
  // A single conversion exercises the nested path, the function key, and element conversion of
  // dictionaries into KVItem objects.
  auto model = kv_objectWithKeyValues<KVRegChild>(ns::Value(ns::Dictionary{
      {"info", ns::Dictionary{{"a", "deep"}}}, {"B_b", "bee"}, {"items", ns::Array{ns::Dictionary{{"sku", "s1"}}}}}));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->a, "deep");
  EXPECT_EQ(model->b, "bee");
  ASSERT_EQ(model->items.count(), 1u);
  EXPECT_EQ(model->items.at(0).as<KVItem>()->sku, "s1");

  // A closer registration wins over the parent's.
  kv_setupReplacedKeyFromPropertyName(child, [] { return ns::Value(ns::Dictionary{{"a", "child_a"}}); });
  // The child's own registration is closer, so it replaces the parent's path for the child only.
  EXPECT_EQ(describeKeys(propertyKey(child, "a")), "child_a");
  EXPECT_EQ(describeKeys(propertyKey(parent, "a")), "info.a");

  // Clearing the registrations restores the defaults, also in lists cached in between.
  properties(child);
  // Passing nullptr clears each registration; all four are cleared so that later checks see
  // defaults.
  kv_setupReplacedKeyFromPropertyName(child, nullptr);
  kv_setupReplacedKeyFromPropertyName(parent, nullptr);
  kv_setupReplacedKeyFromPropertyName121(parent, nullptr);
  kv_setupObjectClassInArray(parent, nullptr);
  EXPECT_EQ(describe(propertyNamed(child, "a")->propertyKeysForClass(child).at(0)), "a(key)");
  // With the registration gone, no element class applies, both through the property record and
  // through the class-level lookup.
  EXPECT_EQ(propertyNamed(child, "items")->objectClassInArrayForClass(child), nullptr);
  EXPECT_EQ(propertyObjectClassInArray(child, "items"), nullptr);
}

TEST(Hooks, ElementClassPrecedence) {
  objc::ClassRef cls = KVElementHooks::class_();
  // The older hook answers with no entry, which replaces the newer hook's answer.
  EXPECT_EQ(propertyObjectClassInArray(cls, "items"), nullptr);
  // A registration takes precedence over both hooks, and a class value resolves directly.
  kv_setupObjectClassInArray(cls, [] { return ns::Value(ns::Dictionary{{"items", ns::Value(KVUser::class_())}}); });
  EXPECT_EQ(propertyObjectClassInArray(cls, "items"), KVUser::class_());
  // An unknown class name resolves to no class, and the number under "a" is not a class either.
  kv_setupObjectClassInArray(cls, [] { return ns::Value(ns::Dictionary{{"items", "NoSuchClassAnywhere"}, {"a", 7}}); });
  EXPECT_EQ(propertyObjectClassInArray(cls, "items"), nullptr);
  EXPECT_EQ(propertyObjectClassInArray(cls, "a"), nullptr);  // not a class: none
  kv_setupObjectClassInArray(cls, nullptr);
  // KVOrder gives KVItem once as a class and once as a name, and both resolve to the same class.
  EXPECT_EQ(propertyObjectClassInArray(KVOrder::class_(), "items"), KVItem::class_());
  EXPECT_EQ(propertyObjectClassInArray(KVOrder::class_(), "moreItems"), KVItem::class_());
}

TEST(Hooks, NameListsJoinHookAndRegistrationsUpTheChain) {
  objc::ClassRef parent = KVNameHooks::class_(), child = KVNameChild::class_();
  // Only the hook inherited from the parent contributes before any registration.
  EXPECT_EQ(kv_totalIgnoredPropertyNames(child), (std::vector<std::string>{"d"}));  // the inherited hook
  // No allowed list is defined yet, so the result is empty.
  EXPECT_TRUE(kv_totalAllowedPropertyNames(child).empty());

  kv_setupIgnoredPropertyNames(parent, [] { return ns::Value(ns::Array{"c"}); });
  kv_setupIgnoredPropertyNames(child, [] { return ns::Value(ns::Array{"e"}); });
  // The order is the hook's "d", then the child's registration, then the parent's registration.
  EXPECT_EQ(kv_totalIgnoredPropertyNames(child), (std::vector<std::string>{"d", "e", "c"}));
  // The allowed list excludes "b", and the ignored names still apply on top of it.
  kv_setupAllowedPropertyNames(parent, [] { return ns::Value(ns::Array{"a", "c", "d", "e"}); });

  auto model = kv_objectWithKeyValues<KVNameChild>(
      ns::Value(ns::Dictionary{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->a, "1");
  EXPECT_EQ(model->b, "");  // not allowed
  EXPECT_EQ(model->c, "");  // ignored by the parent's registration
  EXPECT_EQ(model->d, "");  // ignored by the hook
  EXPECT_EQ(model->e, "");  // ignored by its own registration
  model->b = "bb";
  // Back-conversion applies the same lists: "b" was set directly but is not allowed, and c, d, e
  // are ignored, so only "a" is emitted.
  ns::Value back = kv_keyValues(model);
  EXPECT_TRUE(back.isEqual(ns::Value(ns::Dictionary{{"a", "1"}}))) << back.description();

  // Only the kind registered again is rebuilt; an empty block clears a registration.
  kv_setupIgnoredPropertyNames(child, nullptr);
  // Clearing the child's ignored registration leaves the parent's "c", and the allowed list is not
  // rebuilt.
  EXPECT_EQ(kv_totalIgnoredPropertyNames(child), (std::vector<std::string>{"d", "c"}));
  EXPECT_EQ(kv_totalAllowedPropertyNames(child), (std::vector<std::string>{"a", "c", "d", "e"}));
  kv_setupIgnoredPropertyNames(parent, nullptr);
  kv_setupAllowedPropertyNames(parent, nullptr);
  EXPECT_TRUE(kv_totalAllowedPropertyNames(child).empty());
  // The lookup by hook selector and key returns only the hook's answer once the registrations are
  // gone.
  EXPECT_EQ(kv_totalObjectsWithSelector(child, "kv_ignoredPropertyNames", ZQIgnoredPropertyNamesKey),
            (std::vector<std::string>{"d"}));
}

TEST(Hooks, NewValuePrecedence) {
  // Instance hook first, then the older class operation (which answers for every property).
  auto child = std::make_shared<KVNewValueChild>();
  // The instance hook returns nullopt for "b", so the class operation answers it; "c" passes
  // through unchanged.
  kv_setKeyValues(child, ns::Value(ns::Dictionary{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  EXPECT_EQ(child->a, "instance:1");
  EXPECT_EQ(child->b, "classop:2");
  EXPECT_EQ(child->c, "3");

  // Registered functions: the nearest up the chain decides, and the answer is stored as it is.
  objc::ClassRef parent = KVNewValueFn::class_(), sub = KVNewValueFnChild::class_();
  // Registered on the parent; the subclass finds it by walking up the chain.
  kv_setupNewValueFromOldValue(parent, [](const objc::ObjectRef&, const ns::Value& old, const ZQPropertyRef& p) {
    if (p->name() == "a") return ns::Value("parent:" + old.str());
    if (p->name() == "d") return ns::Value("made");  // even without a value in the dictionary
    return old;
  });
  // "d" is absent from the input, yet the function is still asked for it and supplies "made".
  auto model = kv_objectWithKeyValues<KVNewValueFnChild>(ns::Value(ns::Dictionary{{"a", "x"}, {"b", "y"}}));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->a, "parent:x");
  EXPECT_EQ(model->b, "y");
  EXPECT_EQ(model->d, "made");
  // The subclass's own function is nearer, so it replaces the parent's function for every
  // property.
  kv_setupNewValueFromOldValue(sub, [](const objc::ObjectRef& o, const ns::Value& old, const ZQPropertyRef&) {
    EXPECT_TRUE(std::dynamic_pointer_cast<KVNewValueFnChild>(o));
    return ns::Value(7);  // a number for a text property: converted by the property itself
  });
  model = kv_objectWithKeyValues<KVNewValueFnChild>(ns::Value(ns::Dictionary{{"a", "x"}}));
  // The number 7 is converted by the text property into "7".
  EXPECT_EQ(model->a, "7");
  // Asked directly, the function returns the raw 7 before the property converts it.
  EXPECT_TRUE(kv_getNewValueFromObject(sub, model, ns::Value("q"), propertyNamed(sub, "a")).isEqual(ns::Value(7)));
  kv_setupNewValueFromOldValue(sub, nullptr);
  kv_setupNewValueFromOldValue(parent, nullptr);
  // With no functions registered, the old value comes back unchanged.
  EXPECT_TRUE(kv_getNewValueFromObject(sub, model, ns::Value("q"), propertyNamed(sub, "a")).isEqual(ns::Value("q")));
}

TEST(Hooks, HooksThatAskForTheListBeingBuiltDoNotRecurse) {
  objc::ClassRef cls = KVReentrant::class_();
  // While the list is built, the hook sees an empty list.
  EXPECT_EQ(describeKeys(propertyKey(cls, "a")), "A5");
  auto names = propertyNames(cls);
  EXPECT_EQ(names.size(), 5u);
  // The nested lookup inside the allowed-names hook saw an empty list, so the hook answered a and
  // b.
  EXPECT_EQ(kv_totalAllowedPropertyNames(cls), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace kvtest
