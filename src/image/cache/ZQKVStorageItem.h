// One entry of a key-value storage as a query hands it back: its key, its value (when asked
// for), where the value lives, its size and times, and the opaque extended data kept beside it.
// Items are made fresh by every query and belong to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

class ZQKVStorageItem : public objc::Object {
 public:
  std::string key;
  std::optional<ns::Bytes> value;
  // Name of the value's file under "data"; empty when the value is inline.
  std::string filename;
  // Length of the value in bytes (64-bit: values and totals may pass 2 GB).
  std::int64_t size = 0;
  // Seconds since 1970 of the last save.
  std::int32_t modTime = 0;
  // Seconds since 1970 of the last read or save.
  std::int32_t accessTime = 0;
  std::optional<ns::Bytes> extendedData;

  std::string className() const override { return "ZQKVStorageItem"; }
};

using ZQKVStorageItemRef = std::shared_ptr<ZQKVStorageItem>;
