// XML property lists (inputs not starting with "bplist00" take the XML reader).
#include "PropertyListTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzPropertyList(data, size);
  return 0;
}
