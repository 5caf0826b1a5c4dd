// One property-list input read with both mutability options and, when it reads, written back
// in both forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/foundation/PropertyList.h"

inline void fuzzPropertyList(const std::uint8_t* data, std::size_t size) {
  ns::Bytes bytes(data, data + size);
  for (auto options : {ns::NSPropertyListImmutable, ns::NSPropertyListMutableContainersAndLeaves}) {
    ns::ErrorRef error;
    ns::Value v = ns::PropertyListSerialization::propertyListWithData(bytes, options, nullptr, &error);
    if (v.isNil()) continue;
    ns::PropertyListSerialization::dataWithPropertyList(v, ns::NSPropertyListXMLFormat_v1_0);
    ns::PropertyListSerialization::dataWithPropertyList(v, ns::NSPropertyListBinaryFormat_v1_0);
  }
}
