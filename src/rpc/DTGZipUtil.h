// gzip compression of gateway request bodies.
#pragma once

#include <optional>

#include "platform/core/Value.h"

class DTGZipUtil {
 public:
  // The data as a gzip stream (best compression); nullopt for empty input, input of 4 GiB or
  // more, or a compressor failure (logged).
  static std::optional<ns::Bytes> compressGZip(const ns::Bytes& data);
};
