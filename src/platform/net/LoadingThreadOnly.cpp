#include "platform/net/LoadingThreadOnly.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/Log.h"

namespace ns::detail {

void loadingThreadViolation(const char* name) {
  // Straight to stderr as well: tests keep the log's own copy quiet.
  std::fprintf(stderr, "%s used off the loading thread\n", name);
  Log("%s used off the loading thread", name);
  std::abort();
}

}  // namespace ns::detail
