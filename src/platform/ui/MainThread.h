// The UI runs on the main thread only; entry points the system's code calls check it in debug
// builds, as the platform's own main-thread checker would.
#pragma once

#include <cassert>

#include "platform/dispatch/RunLoop.h"

#ifdef NDEBUG
#define UI_ASSERT_MAIN() ((void)0)
#else
#define UI_ASSERT_MAIN() assert(::ns::RunLoop::isMainThread() && "UI called off the main thread")
#endif
