// Background tasks: work the application asks to finish after it leaves the foreground. The
// emulated device lets each run until it "expires" a task (tests do that), when the task's
// expiration handler runs on the main thread; the task is then expected to end itself.
#pragma once

#include <cstdint>
#include <functional>

namespace ui {

using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// beginBackgroundTaskWithExpirationHandler: (any thread).
BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
// endBackgroundTask: (any thread); unknown or invalid identifiers are ignored.
void endBackgroundTask(BackgroundTaskIdentifier identifier);
// Tasks begun and not ended yet.
std::size_t backgroundTaskCount();
// The device's time for background work runs out: every running task's handler is called on the
// main thread (from the main thread, at once; else queued to it).
void expireBackgroundTasks();

}  // namespace ui
