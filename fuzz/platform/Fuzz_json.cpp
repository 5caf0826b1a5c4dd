// JSON text through the reader (every option), and what it read back through the writer.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/JSONSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::Bytes bytes(data, data + size);
  for (ns::NSJSONReadingOptions options : {0u, 1u | 2u | 4u}) {
    ns::ErrorRef error;
    ns::Value v = ns::JSONSerialization::JSONObjectWithData(bytes, options, &error);
    if (!v.isNil() && ns::JSONSerialization::isValidJSONObject(v)) ns::JSONSerialization::dataWithJSONObject(v, 1);
  }
  return 0;
}
