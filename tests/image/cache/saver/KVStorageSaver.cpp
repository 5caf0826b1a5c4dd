// Saves the step stream into a storage for ever, writing each step's number to standard output
// once the save has returned YES. The crash test kills it at a random moment.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SaveStep.h"
#include "image/cache/ZQKVStorage.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto storage = ZQKVStorage::initWithPath(argv[1], ZQKVStorageTypeMixed);
  if (!storage) return 3;
  for (std::uint64_t i = 0;; ++i) {
    auto s = savestep::step(i);
    if (!storage->saveItemWithKey(s.key, savestep::valueOf(i, s.size), s.filename, std::nullopt)) return 4;
    std::string line = std::to_string(i) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 5;
  }
}
