// One property-list input read with both mutability options, with the default budget and a small
// one, and, when it reads, written back in both forms. Whatever reads makes no more than the
// budget it was read with, counted as walking it makes it (every place of a shared object), and
// the writers take it under that budget: a reader takes no kind, nesting or size its writer
// refuses (only a written form longer than a file may be is the writer's alone to judge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

inline void fuzzWritesBack(const ns::Value& v, const ns::PropertyListBudget& budget) {
  for (auto format : {ns::NSPropertyListBinaryFormat_v1_0, ns::NSPropertyListXMLFormat_v1_0}) {
    ns::ErrorRef error;
    if (!ns::PropertyListSerialization::dataWithPropertyList(v, format, 0, &error, budget).empty()) continue;
    std::string reason = error ? error->userInfo()[ns::NSDebugDescriptionErrorKey].str() : std::string();
    if (reason.find("the written form is longer than") == std::string::npos) __builtin_trap();
  }
}

inline void fuzzPropertyList(const std::uint8_t* data, std::size_t size) {
  ns::Bytes bytes(data, data + size);
  const ns::PropertyListBudget small{64, 4096};
  for (auto options : {ns::NSPropertyListImmutable, ns::NSPropertyListMutableContainersAndLeaves}) {
    ns::ErrorRef error;
    ns::Value within = ns::PropertyListSerialization::propertyListWithData(bytes, options, nullptr, &error, small);
    fuzzCheckWithin(within, small);
    if (!within.isNil()) fuzzWritesBack(within, small);
    ns::Value v = ns::PropertyListSerialization::propertyListWithData(bytes, options, nullptr, &error);
    if (v.isNil()) continue;
    fuzzCheckWithin(v, ns::PropertyListBudget{});
    fuzzWritesBack(v, ns::PropertyListBudget{});
  }
}
