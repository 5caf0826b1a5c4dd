// NSObject(ZQClass): class-chain walks and the per-class lists of allowed and ignored property
// names, for conversion and for archiving. Every operation is a class operation: its first
// argument is the receiving model class (nullptr does nothing and answers nothing).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

// The registration slots a class carries (its own, not inherited; lookups walk the chain).
enum ZQClassSlotKey {
  ZQReplacedKeyFromPropertyNameKey,
  ZQObjectClassInArrayKey,
  ZQAllowedPropertyNamesKey,
  ZQIgnoredPropertyNamesKey,
  ZQAllowedCodingPropertyNamesKey,
  ZQIgnoredCodingPropertyNamesKey,
};

using ZQClassesEnumeration = std::function<void(const objc::ClassRef& c, bool& stop)>;

// The class itself, then each ancestor, stopping before the first Foundation ancestor (the
// receiving class is always passed, even a Foundation one), at the root, or when told to stop.
void kv_enumerateClasses(const objc::ClassRef& cls, const ZQClassesEnumeration& enumeration);
// The same walk up to the root, Foundation classes included.
void kv_enumerateAllClasses(const objc::ClassRef& cls, const ZQClassesEnumeration& enumeration);

// Register names of their kind on the class: the block (returning an array of names, or nil) is
// called at once and its result kept; an empty block clears the registration.
void kv_setupAllowedPropertyNames(const objc::ClassRef& cls, std::function<ns::Value()> block);
void kv_setupIgnoredPropertyNames(const objc::ClassRef& cls, std::function<ns::Value()> block);
void kv_setupAllowedCodingPropertyNames(const objc::ClassRef& cls, std::function<ns::Value()> block);
void kv_setupIgnoredCodingPropertyNames(const objc::ClassRef& cls, std::function<ns::Value()> block);

// The names of their kind for the class: its class hook's, then those registered on it and on
// each ancestor. Cached per class until a registration of the same kind.
std::vector<std::string> kv_totalAllowedPropertyNames(const objc::ClassRef& cls);
std::vector<std::string> kv_totalIgnoredPropertyNames(const objc::ClassRef& cls);
std::vector<std::string> kv_totalAllowedCodingPropertyNames(const objc::ClassRef& cls);
std::vector<std::string> kv_totalIgnoredCodingPropertyNames(const objc::ClassRef& cls);

// With a block: calls it and keeps its result in the class's slot of that kind; without one,
// empties the slot. Then empties the kind's name-list cache for every class.
void kv_setupBlockReturnValue(const objc::ClassRef& cls, std::function<ns::Value()> block, ZQClassSlotKey key);
// The cached or freshly built name list of a kind, asking the class hook named by selector.
std::vector<std::string> kv_totalObjectsWithSelector(const objc::ClassRef& cls, const char* selector, ZQClassSlotKey key);
