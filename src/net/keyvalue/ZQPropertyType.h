// ZQPropertyType: the parsed type of a declared property as the model mapping sees it (a number,
// a boolean, an object of a named class, a plain object reference, or a type key-value access
// must not touch). One shared record per distinct type-encoding text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

class ZQPropertyType;
using ZQPropertyTypeRef = std::shared_ptr<ZQPropertyType>;

class ZQPropertyType : public objc::Object {
 public:
  OBJC_CLASS(ZQPropertyType)

  // The shared record for an encoding, made and stored on first request.
  static ZQPropertyTypeRef cachedTypeWithCode(std::string_view code);
  // nullptr for a missing code.
  static ZQPropertyTypeRef cachedTypeWithCode(const std::optional<std::string>& code);

  // Stores the code and derives every flag; a missing code sets nothing.
  void setCode(const std::optional<std::string>& code);

  // The encoding; for an object type naming a class, the bare class name.
  const std::string& code() const { return code_; }
  bool isIdType() const { return idType_; }
  bool isNumberType() const { return numberType_; }
  bool isBoolType() const { return boolType_; }
  // The class named in the encoding; nullptr for scalars, "@" and names that match no class.
  const objc::ClassRef& typeClass() const { return typeClass_; }
  bool isFromFoundation() const { return fromFoundation_; }
  bool isKVCDisabled() const { return KVCDisabled_; }

  // The Foundation classes the conversions treat specially, told apart once here.
  enum class KnownClass {
    None,  // no class named
    NSString,
    NSMutableString,
    NSURL,
    NSDecimalNumber,
    NSMutableArray,
    NSMutableDictionary,
    NSMutableData,
    Other,
  };
  KnownClass knownClass() const { return knownClass_; }
  // Whether the value is of typeClass or a subclass of it (texts and data also count as their
  // mutable classes, since values of this platform have no mutable form). True without a class.
  bool acceptsValue(const ns::Value& value) const;

  std::string description() const override;

 private:
  std::string code_;
  bool idType_ = false;
  bool numberType_ = false;
  bool boolType_ = false;
  objc::ClassRef typeClass_;
  bool fromFoundation_ = false;
  bool KVCDisabled_ = false;
  KnownClass knownClass_ = KnownClass::None;
  // acceptsValue by value kind (nil, null, number, string, data, date, array, mutable array,
  // dictionary, mutable dictionary); objects are asked through the runtime.
  bool acceptsKind_[10] = {};
};
