// The UI runs on the main thread only; entry points the system's code calls check it, as the
// platform's own main-thread checker would (see MainThreadCheck.h for when the check runs).
#pragma once

#include "platform/dispatch/MainThreadCheck.h"

#define UI_ASSERT_MAIN() GAMEHOST_ASSERT_MAIN("UI")
