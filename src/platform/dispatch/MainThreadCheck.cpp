#include "platform/dispatch/MainThreadCheck.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/Log.h"

namespace dispatch::detail {

void mainThreadViolation(const char* who, const char* file, int line) {
  // Straight to stderr as well: tests keep the log's own copy quiet.
  std::fprintf(stderr, "%s called off the main thread at %s:%d\n", who, file, line);
  ns::Log("%s called off the main thread at %s:%d", who, file, line);
  std::abort();
}

}  // namespace dispatch::detail
