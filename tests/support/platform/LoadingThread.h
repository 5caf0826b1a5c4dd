// A test's way to let the loading thread catch up with what the wire has seen.
#pragma once

#include "support/platform/HangGuard.h"

namespace testing {

// Returns once the loading thread has been through the wire twice since the call. A server
// may read a request before the loading thread has noted its last byte as sent, and that note
// restarts the request's idle time-out; a test that moves the manual clock once it sees the request
// calls this first, so the restart lands before the clock moves rather than after. False if the
// thread did not get there within `realTimeout` seconds.
bool waitForLoadingThread(double realTimeout = kHangGuard);

}  // namespace testing
