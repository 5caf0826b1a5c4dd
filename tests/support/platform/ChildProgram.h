#pragma once
// Runs this test program again as a child, for cases that must end a process of their own (an
// exit, a signal) without ending the test that watches them.

#include <string>
#include <vector>

namespace testing {

// Runs /proc/self/exe with `--gtest_filter=<filter>` and this process's environment plus
// `extraEnvironment` ("NAME=value" each); answers the child's exit status, 128 + the signal that
// ended it, or -1 when it could not be started or waited for.
int runThisProgramAgain(const std::string& filter, const std::vector<std::string>& extraEnvironment);

}  // namespace testing
