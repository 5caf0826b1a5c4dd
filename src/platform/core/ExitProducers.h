// Threads that keep working on their own (a page's script thread runs timers that log) must be
// gone before the process's exit hooks and static destructors run: those free what such a thread
// still reads and writes. Each such thread registers how to stop it, and the exit ends them all
// first, within a bounded wait.
#pragma once

#include <functional>

namespace core {

// Registers a producer; `stop` asks it to end and may be called from any thread. Returns the
// token its thread hands to exitProducerEnded, or 0 once the process has begun to end (the
// producer then must not start).
int addExitProducer(std::function<void()> stop);
// On the producer's own thread, once it runs: an exit begun there does not wait for it.
void exitProducerRunsHere(int token);
// The producer's thread has ended (its last act). Also for a producer that never started.
void exitProducerEnded(int token);

// Stops every producer and waits up to `seconds` of real time for all of them to end (the
// process is ending: the platform clock may stand still). From then on no producer starts.
// Returns whether all ended.
bool endExitProducers(double seconds);

}  // namespace core
