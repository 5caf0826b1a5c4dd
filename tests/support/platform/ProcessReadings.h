#pragma once
// What a test can read of its own process: its named threads and its resident memory.

#include <string>

namespace testing {

// How many threads of this process carry the given name (-1 when /proc cannot be read).
int threadsNamed(const std::string& name);

// The process's resident memory, in MB.
long residentMB();

}  // namespace testing
