// Keyed archives (binary or XML property lists in the archive layout), read as a caller that
// accepts the usual value classes would read them, with the default budget and a small one:
// whatever reads makes no more than its budget, every place of a shared entry counted, and the
// archiver writes it again (the reader takes nothing its writer refuses).
#include <cstddef>
#include <cstdint>

#include "PropertyListTarget.h"
#include "platform/foundation/KeyedArchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ns::Bytes bytes(data, data + size);
  for (const ns::PropertyListBudget budget : {ns::PropertyListBudget{}, ns::PropertyListBudget{64, 4096}}) {
    ns::ErrorRef error;
    ns::Value v = ns::KeyedUnarchiver::unarchivedObjectOfClasses(
        {"NSDictionary", "NSArray", "NSString", "NSNumber", "NSData", "NSDate", "NSNull", "NSSet"}, bytes, &error, budget);
    fuzzCheckWithin(v, budget);
    if (!v.isNil() && !ns::KeyedArchiver::archivedDataWithRootObject(v)) __builtin_trap();
  }
  return 0;
}
