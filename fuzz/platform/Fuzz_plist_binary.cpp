// Binary property lists: the input follows the "bplist00" header, so every mutation exercises
// the binary reader (its offset table, references and trailer).
#include <vector>

#include "PropertyListTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  bytes.insert(bytes.end(), data, data + size);
  fuzzPropertyList(bytes.data(), bytes.size());
  return 0;
}
