// Ending the process the way the app does (`exit(status)`): the threads that work on their own
// end first (core/ExitProducers.h), then registered hooks run, then the user defaults are written
// out, then the process ends. Tests install an exit handler that
// records the status instead of ending the test process.
#pragma once

#include <functional>

namespace sys {

using ExitHook = std::function<void(int status)>;

// Hooks run in reverse order of registration. Returns a token for removeExitHook.
int addExitHook(ExitHook hook);
void removeExitHook(int token);

// Replaces the real process exit (nullptr restores it). With a handler installed, exit() calls it
// after the hooks and the user-defaults flush and then returns to its caller.
void setExitHandler(std::function<void(int status)> handler);

// Ends the producer threads (a bounded wait), runs the hooks, writes the user defaults, then ends
// the process with status; or, with a handler installed, runs the hooks, writes the user defaults
// and hands the status to the handler (the producers go on), then returns.
void exit(int status);

}  // namespace sys
