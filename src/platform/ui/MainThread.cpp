#include "platform/ui/MainThread.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/Log.h"

namespace ui::detail {

void mainThreadViolation(const char* file, int line) {
  // Straight to stderr as well: tests keep the log's own copy quiet.
  std::fprintf(stderr, "UI called off the main thread at %s:%d\n", file, line);
  ns::Log("UI called off the main thread at %s:%d", file, line);
  std::abort();
}

}  // namespace ui::detail
