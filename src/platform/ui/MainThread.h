// The UI runs on the main thread only; entry points the system's code calls check it in debug
// builds, as the platform's own main-thread checker would.
#pragma once

#include <cassert>

#include "platform/dispatch/RunLoop.h"

// Test builds (GAMEHOST_MAIN_THREAD_CHECKS) keep the check whatever NDEBUG says, so a test
// catches a UI call made from a worker.
#if defined(GAMEHOST_MAIN_THREAD_CHECKS)
#define UI_ASSERT_MAIN() ::ui::detail::checkMainThread(__FILE__, __LINE__)
namespace ui::detail {
[[noreturn]] void mainThreadViolation(const char* file, int line);
inline void checkMainThread(const char* file, int line) {
  if (!::ns::RunLoop::isMainThread()) mainThreadViolation(file, line);
}
}  // namespace ui::detail
#elif defined(NDEBUG)
#define UI_ASSERT_MAIN() ((void)0)
#else
#define UI_ASSERT_MAIN() assert(::ns::RunLoop::isMainThread() && "UI called off the main thread")
#endif
