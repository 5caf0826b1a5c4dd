// Keyed archives (binary or XML property lists in the archive layout), read as a caller that
// accepts the usual value classes would read them.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/KeyedArchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ns::ErrorRef error;
  ns::KeyedUnarchiver::unarchivedObjectOfClasses(
      {"NSDictionary", "NSArray", "NSString", "NSNumber", "NSData", "NSDate", "NSNull", "NSSet"}, ns::Bytes(data, data + size),
      &error);
  return 0;
}
