// The game-service SDK's state belongs to the main thread; entry points check it in debug builds.
#pragma once

#include <cassert>

#include "platform/dispatch/RunLoop.h"

#ifdef NDEBUG
#define SDK_ASSERT_MAIN() ((void)0)
#else
#define SDK_ASSERT_MAIN() assert(::ns::RunLoop::isMainThread() && "game-service SDK called off the main thread")
#endif
