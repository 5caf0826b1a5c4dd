// ZQPropertyKey: one step of a key path into decoded JSON, either a dictionary key or an array
// index ("data.list[0].name" is four steps).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/runtime/Class.h"

enum ZQPropertyKeyType { ZQPropertyKeyTypeDictionary = 0, ZQPropertyKeyTypeArray = 1 };

class ZQPropertyKey;
using ZQPropertyKeyRef = std::shared_ptr<const ZQPropertyKey>;
// One key path: the steps from the outer dictionary to the value.
using ZQPropertyKeyPath = std::vector<ZQPropertyKeyRef>;

class ZQPropertyKey : public objc::Object {
 public:
  OBJC_CLASS(ZQPropertyKey)

  ZQPropertyKey() = default;
  ZQPropertyKey(std::string name, ZQPropertyKeyType type);

  // The dictionary key, or the decimal text of the array index.
  const std::string& name() const { return name_; }
  ZQPropertyKeyType type() const { return type_; }
  // The index an array step reads: the leading decimal integer of the name (0 when none).
  long long index() const { return index_; }
  // The name as a dictionary key, made once.
  const ns::Value& nameValue() const { return nameValue_; }

  // A key step on a dictionary gives its value; an index step on an array gives the element
  // when the index is in range; everything else gives nil.
  ns::Value valueInObject(const ns::Value& object) const;

  std::string description() const override;

 private:
  std::string name_;
  ZQPropertyKeyType type_ = ZQPropertyKeyTypeDictionary;
  long long index_ = 0;
  ns::Value nameValue_;
};
