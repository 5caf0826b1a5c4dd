// The one main-thread check. Code whose state belongs to the main thread (the UI, the
// game-service SDK) checks its entry points with GAMEHOST_ASSERT_MAIN("who"): called from another
// thread, the process ends with one line naming who and the place. Test builds
// (GAMEHOST_MAIN_THREAD_CHECKS) always check, whatever NDEBUG says, so no test passes while
// calling from a worker; other builds check in debug only.
#pragma once

#include "platform/dispatch/RunLoop.h"

namespace dispatch::detail {

[[noreturn]] void mainThreadViolation(const char* who, const char* file, int line);

inline void checkMainThread(const char* who, const char* file, int line) {
  if (!::ns::RunLoop::isMainThread()) mainThreadViolation(who, file, line);
}

}  // namespace dispatch::detail

#if defined(GAMEHOST_MAIN_THREAD_CHECKS) || !defined(NDEBUG)
#define GAMEHOST_ASSERT_MAIN(who) ::dispatch::detail::checkMainThread(who, __FILE__, __LINE__)
#else
#define GAMEHOST_ASSERT_MAIN(who) ((void)0)
#endif
