// The game-service SDK's state belongs to the main thread; its entry points check it with the
// same check as the UI (see MainThreadCheck.h for when the check runs).
#pragma once

#include "platform/dispatch/MainThreadCheck.h"

#define SDK_ASSERT_MAIN() GAMEHOST_ASSERT_MAIN("game-service SDK")
