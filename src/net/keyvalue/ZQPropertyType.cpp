/*
 * Turns a property's type-encoding text into flags and a per-kind acceptance table, and keeps one
 * parsed record per encoding in the shared key-value state. cachedTypeWithCode looks the text up
 * under the state mutex, parses a new record with setCode outside it, then stores it. acceptsValue
 * answers from the table that setCode filled, and asks the runtime only for object values.
 */
#include "net/keyvalue/ZQPropertyType.h"

#include <algorithm>
#include <cctype>

#include "net/keyvalue/KeyValueState.h"
#include "net/keyvalue/ZQFoundation.h"

OBJC_REGISTER(ZQPropertyType, NSObject) {}

namespace {

// Gives a value's slot in acceptsKind_; the order must match kKindClasses in setCode. -1 marks
// runtime objects, which have no slot.
int kindIndex(const ns::Value& v) {
  switch (v.kind()) {
    case ns::Value::Kind::Nil: return 0;
    case ns::Value::Kind::Null: return 1;
    case ns::Value::Kind::Number: return 2;
    case ns::Value::Kind::String: return 3;
    case ns::Value::Kind::Data: return 4;
    case ns::Value::Kind::Date: return 5;
    case ns::Value::Kind::Array: return v.array()->isMutable() ? 7 : 6;
    case ns::Value::Kind::Dictionary: return v.dictionary()->isMutable() ? 9 : 8;
    case ns::Value::Kind::Object: return -1;
  }
  return 0;
}

}  // namespace

ZQPropertyTypeRef ZQPropertyType::cachedTypeWithCode(std::string_view code) {
  zqkeyvalue::State& s = zqkeyvalue::state();
  std::string key(code);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.types.find(key);
    if (it != s.types.end()) return it->second;
  }
  // Parsing looks classes up in the runtime's registry, so it happens outside the lock; the
  // first record stored wins.
  auto type = std::make_shared<ZQPropertyType>();
  type->setCode(key);
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.types.emplace(std::move(key), std::move(type)).first->second;
}

ZQPropertyTypeRef ZQPropertyType::cachedTypeWithCode(const std::optional<std::string>& code) {
  return code ? cachedTypeWithCode(std::string_view(*code)) : nullptr;
}

void ZQPropertyType::setCode(const std::optional<std::string>& code) {
  if (!code) return;
  code_ = *code;
  if (code_ == "@") {
    idType_ = true;
  } else if (code_.empty()) {
    KVCDisabled_ = true;
  } else if (code_.size() > 3 && code_[0] == '@' && code_[1] == '"') {
    code_ = code_.substr(2, code_.size() - 3);
    typeClass_ = objc::getClass(code_);
    fromFoundation_ = ZQFoundation::isClassFromFoundation(typeClass_);
    numberType_ = typeClass_ && typeClass_->isSubclassOf("NSNumber");
  } else if (code_ == ":" || code_ == "^{objc_ivar=}" || code_ == "^{objc_method=}") {
    KVCDisabled_ = true;
  }

  // Codes are compared lowercased, so the uppercase ones count too: "Q" becomes "q" and is a
  // number, and "B" becomes "b" and is both a number and a bool.
  std::string lower = code_;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const kNumberCodes[] = {"i", "s", "c", "b", "f", "d", "l", "q", "c"};
  for (const char* n : kNumberCodes) {
    if (lower == n) {
      numberType_ = true;
      if (lower == "c" || lower == "b") boolType_ = true;
    }
  }

  // Scalars, "@", empty codes and unknown class names accept every kind, nil included.
  if (!typeClass_) {
    std::fill(std::begin(acceptsKind_), std::end(acceptsKind_), true);
    return;
  }
  const std::string& name = typeClass_->name();
  static const std::pair<const char*, KnownClass> kKnown[] = {
      {"NSString", KnownClass::NSString},
      {"NSMutableString", KnownClass::NSMutableString},
      {"NSURL", KnownClass::NSURL},
      {"NSDecimalNumber", KnownClass::NSDecimalNumber},
      {"NSMutableArray", KnownClass::NSMutableArray},
      {"NSMutableDictionary", KnownClass::NSMutableDictionary},
      {"NSMutableData", KnownClass::NSMutableData},
  };
  // Names must match exactly, so a subclass of NSString is Other.
  knownClass_ = KnownClass::Other;
  for (const auto& [n, k] : kKnown)
    if (name == n) knownClass_ = k;
  static const char* const kKindClasses[] = {nullptr,   "NSNull",         "NSNumber",     "NSString",
                                             "NSData",  "NSDate",         "NSArray",      "NSMutableArray",
                                             "NSDictionary", "NSMutableDictionary"};
  // Slot i opens when the platform class for that kind is the named class or derives from it. Slot
  // 0 stays closed, so a property with a named class never accepts nil.
  for (int i = 1; i < 10; ++i) {
    objc::ClassRef c = objc::getClass(kKindClasses[i]);
    acceptsKind_[i] = c && c->isSubclassOf(name);
  }
  // Texts and data have no mutable form here, so plain strings and data must be let in for the
  // mutable class names.
  if (knownClass_ == KnownClass::NSMutableString) acceptsKind_[3] = true;
  if (knownClass_ == KnownClass::NSMutableData) acceptsKind_[4] = true;
}

bool ZQPropertyType::acceptsValue(const ns::Value& value) const {
  int i = kindIndex(value);
  if (i >= 0) return acceptsKind_[i];
  if (!typeClass_) return true;
  return objc::isKindOf(*value.object(), typeClass_->name());
}

std::string ZQPropertyType::description() const { return "<ZQPropertyType " + code_ + ">"; }
