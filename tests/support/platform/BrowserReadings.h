// What a test reads back from the emulated browser: the pages it was asked to open.
#pragma once

#include <string>
#include <vector>

namespace testing {

// What the emulated browser was asked to open, oldest first.
std::vector<std::string> browserOpenedURLs();

}  // namespace testing
