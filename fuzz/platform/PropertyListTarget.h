// One property-list input read with both mutability options, with the default budget and a small
// one, and, when it reads, written back in both forms. Whatever reads makes no more than the
// budget it was read with, counted as walking it makes it (every place of a shared object).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/foundation/PropertyList.h"

// What walking the value makes: one object a value and a key, their text and data bytes.
inline ns::PropertyListBudget fuzzMadeBy(const ns::Value& v) {
  ns::PropertyListBudget made{1, 0};
  auto add = [&](const ns::PropertyListBudget& b) {
    made.objects += b.objects;
    made.bytes += b.bytes;
  };
  if (auto s = v.string()) made.bytes += s->size();
  if (auto d = v.bytes()) made.bytes += d->size();
  if (auto a = v.array())
    for (const ns::Value& item : a->values()) add(fuzzMadeBy(item));
  if (auto d = v.dictionary())
    for (const auto& [key, value] : d->entries()) {
      add(fuzzMadeBy(key));
      add(fuzzMadeBy(value));
    }
  return made;
}

inline void fuzzCheckWithin(const ns::Value& v, const ns::PropertyListBudget& budget) {
  const ns::PropertyListBudget made = fuzzMadeBy(v);
  if (made.objects > budget.objects || made.bytes > budget.bytes) __builtin_trap();
}

inline void fuzzPropertyList(const std::uint8_t* data, std::size_t size) {
  ns::Bytes bytes(data, data + size);
  const ns::PropertyListBudget small{64, 4096};
  for (auto options : {ns::NSPropertyListImmutable, ns::NSPropertyListMutableContainersAndLeaves}) {
    ns::ErrorRef error;
    fuzzCheckWithin(ns::PropertyListSerialization::propertyListWithData(bytes, options, nullptr, &error, small), small);
    ns::Value v = ns::PropertyListSerialization::propertyListWithData(bytes, options, nullptr, &error);
    if (v.isNil()) continue;
    fuzzCheckWithin(v, ns::PropertyListBudget{});
    ns::PropertyListSerialization::dataWithPropertyList(v, ns::NSPropertyListXMLFormat_v1_0);
    ns::PropertyListSerialization::dataWithPropertyList(v, ns::NSPropertyListBinaryFormat_v1_0);
  }
}
