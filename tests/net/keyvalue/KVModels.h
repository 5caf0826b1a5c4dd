// Model classes for the model-mapping tests: every member kind the mapping converts, a small
// hierarchy, nested and recursive models, managed objects, and classes whose hooks or
// registrations each test owns (registrations are process-wide, so no two tests share one).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/keyvalue/NSObjectZQCoding.h"
#include "net/keyvalue/ZQKeyValue.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Class.h"

namespace kvtest {

class KVUser : public objc::Object {
 public:
  OBJC_CLASS(KVUser)
  std::string name;
  std::int32_t age = 0;
  bool vip = false;
};

// Every scalar kind and the Foundation object kinds the conversion treats specially.
class KVSample : public objc::Object {
 public:
  OBJC_CLASS(KVSample)
  bool flag = false;
  std::int8_t c8 = 0;
  std::uint8_t u8 = 0;
  std::int16_t s16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  std::string text;
  ns::Number number;
  ns::DecimalNumberRef price;
  ns::URLRef link;
  ns::Value when;  // a date
  ns::Value anything;
  ns::Array list;
  ns::Array mutableList;
  ns::Dictionary map;
  ns::Dictionary mutableMap;
  ns::Bytes blob;
  std::shared_ptr<KVUser> owner;
  std::vector<std::string> tags;
};

class KVBase : public objc::Object {
 public:
  OBJC_CLASS(KVBase)
  std::int64_t baseId = 0;
  std::string baseName;
};

class KVDerived : public KVBase {
 public:
  OBJC_CLASS(KVDerived)
  std::string title;
};

class KVItem : public objc::Object {
 public:
  OBJC_CLASS(KVItem)
  std::string sku;
  std::int32_t count = 0;
};

// Element classes by class (items), by class name (moreItems), addresses (links).
class KVOrder : public objc::Object, public ZQKeyValue {
 public:
  OBJC_CLASS(KVOrder)
  std::string orderId;
  std::shared_ptr<KVUser> buyer;
  ns::Array items;
  std::vector<std::shared_ptr<KVItem>> moreItems;
  ns::Array links;
  int filled = 0;
  int described = 0;
  void kv_keyValuesDidFinishConvertingToObject() override { ++filled; }
  void kv_objectDidFinishConvertingToKeyValues() override { ++described; }
};

// A model that holds itself: for nesting limits and cycles.
class KVNode : public objc::Object {
 public:
  OBJC_CLASS(KVNode)
  std::string label;
  std::shared_ptr<KVNode> child;
  ns::Array children;
};

// Reverse key paths: every property has a replaced key.
class KVPathModel : public objc::Object {
 public:
  OBJC_CLASS(KVPathModel)
  std::string uid;
  std::string third;
  std::string name;
  std::string first;
};

// Below NSManagedObject; made inside a context when one is given.
class KVManagedUser : public objc::Object {
 public:
  OBJC_CLASS(KVManagedUser)
  std::string name;
  std::shared_ptr<KVManagedUser> friendUser;
  std::shared_ptr<KVUser> plain;
};

class KVManagedEmployee : public KVManagedUser {
 public:
  OBJC_CLASS(KVManagedEmployee)
  std::string company;
};

// Archivable through the coding category.
class KVAccount : public objc::Object, public ZQCodingImplementation {
 public:
  OBJC_CLASS(KVAccount)
  std::string account;
  std::string password;
  std::int64_t loginTime = 0;
  std::shared_ptr<KVUser> user;
};

// A generic holder whose one property each hook test gives its own key and element rules.
#define KV_HOOK_CLASS(Name)                  \
  class Name : public objc::Object {         \
   public:                                   \
    OBJC_CLASS(Name)                         \
    std::string a, b, c, d;                  \
    ns::Array items;                         \
  };
KV_HOOK_CLASS(KVKeyHooks)
KV_HOOK_CLASS(KVOldKeyHooks)
KV_HOOK_CLASS(KVRegParent)
KV_HOOK_CLASS(KVElementHooks)
KV_HOOK_CLASS(KVNameHooks)
KV_HOOK_CLASS(KVNewValueHooks)
KV_HOOK_CLASS(KVReentrant)
KV_HOOK_CLASS(KVFlagParent)
KV_HOOK_CLASS(KVThreaded)
KV_HOOK_CLASS(KVCodingHooks)
KV_HOOK_CLASS(KVNewValueFn)
#undef KV_HOOK_CLASS

class KVRegChild : public KVRegParent {
 public:
  OBJC_CLASS(KVRegChild)
  std::string e;
};

class KVNameChild : public KVNameHooks {
 public:
  OBJC_CLASS(KVNameChild)
  std::string e;
};

class KVNewValueChild : public KVNewValueHooks, public ZQKeyValue {
 public:
  OBJC_CLASS(KVNewValueChild)
  // Answers for "a" only.
  std::optional<ns::Value> kv_newValueFromOldValue(const ns::Value& oldValue, const ZQPropertyRef& property) override {
    if (property->name() == "a") return ns::Value("instance:" + oldValue.str());
    return std::nullopt;
  }
};

class KVNewValueFnChild : public KVNewValueFn {
 public:
  OBJC_CLASS(KVNewValueFnChild)
};

class KVFlagChild : public KVFlagParent {
 public:
  OBJC_CLASS(KVFlagChild)
};

// The registered class whose element class is set by registration in a thread test.
class KVThreadedChild : public KVThreaded {
 public:
  OBJC_CLASS(KVThreadedChild)
  std::int32_t n = 0;
};

}  // namespace kvtest
