// The built-in script every page runs before its own (DOM, location, timers, requests).
#pragma once

namespace web {
const char* pageScript();
}
