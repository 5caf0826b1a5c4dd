#pragma once
// What a test can read of its own process's threads.

#include <string>

namespace testing {

// How many threads of this process carry the given name (-1 when /proc cannot
// be read).
int threadsNamed(const std::string &name);

} // namespace testing
