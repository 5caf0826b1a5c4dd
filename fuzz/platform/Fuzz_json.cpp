// JSON text through the reader (every option), and what it read back through the writer: what the
// writer wrote reads back as the same value, hashed alike (a number that kept its written text is
// written as it was); read as UTF-8 only, a text is refused or read alike.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/JSONSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::Bytes bytes(data, data + size);
  for (ns::NSJSONReadingOptions options : {0u, 1u | 2u | 4u}) {
    ns::ErrorRef error;
    ns::Value v = ns::JSONSerialization::JSONObjectWithData(bytes, options, &error);
    if (v.isNil() || !ns::JSONSerialization::isValidJSONObject(v)) continue;
    for (ns::NSJSONWritingOptions writing : {0u, 1u}) {
      ns::ErrorRef writeError;
      const ns::Bytes written = ns::JSONSerialization::dataWithJSONObject(v, writing, &writeError);
      if (writeError) continue;
      const ns::Value again = ns::JSONSerialization::JSONObjectWithData(written, options);
      if (!again.isEqual(v) || !v.isEqual(again) || again.hash() != v.hash()) __builtin_trap();
    }
  }
  // Read as UTF-8 only, a text is refused or read as it is read in any encoding.
  const ns::Value utf8 = ns::JSONSerialization::JSONObjectWithData(bytes, 4u | ns::JSONReadingUTF8Only);
  if (!utf8.isNil()) {
    const ns::Value any = ns::JSONSerialization::JSONObjectWithData(bytes, 4u);
    if (any.isNil() || !utf8.isEqual(any)) __builtin_trap();
  }
  return 0;
}
