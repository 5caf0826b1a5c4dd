// Threads that keep working on their own (a page's script thread runs timers that log, the
// worker pool's workers, the URL-loading thread) must be gone before the process's exit hooks
// and static destructors run: those free what such a thread still reads and writes. Each such
// thread (or set of threads) registers how to stop it, and the exit ends them all first, within
// one bounded wait.
#pragma once

#include <functional>

namespace core {

// Registers a producer; `stop` asks it to end and may be called from any thread. Returns the
// token its thread hands to exitProducerEnded, or 0 once the process has begun to end (the
// producer then must not start). `join`, when given, waits up to the given real seconds for the
// thread to be gone once it has ended (its end is announced a moment before the thread is):
// the exit calls it for every producer it stopped.
int addExitProducer(std::function<void()> stop, std::function<bool(double realSeconds)> join = nullptr);
// On the producer's own thread, once it runs: an exit begun there does not wait for it.
void exitProducerRunsHere(int token);
// The producer's thread has ended (its last act). Also for a producer that never started.
void exitProducerEnded(int token);

// The order in which the exit ends the producers that live as long as the process: the threads
// that run others' work (which may wait for a load or a timer) before the services they use.
enum class ExitStage { Work, Services };

// Registers a producer that lives as long as the process (a pool of threads, a service thread):
// `stop` asks its threads to end and returns at once; `join` waits up to the given real seconds
// for them to be gone (joined) and says whether they are. Both may be called from any thread; an
// exit begun on one of its threads does not wait for that thread. Registered after the exit has
// begun, it is stopped and joined at once.
void addJoinedExitProducer(std::function<void()> stop, std::function<bool(double realSeconds)> join,
                           ExitStage stage = ExitStage::Services);

// Stops every producer and waits up to `seconds` of real time in all for all of them to end
// (the process is ending: the platform clock may stand still): first the threads that work on
// their own (pages' script threads), then the lasting ones stage by stage, each stage stopped at
// once and then joined. From then on no producer starts. Returns whether all ended.
bool endExitProducers(double seconds);
// Whether the process has begun to end: long work that no exit producer owns (a picture's decode
// on a worker) stops at its next step rather than hold the exit's wait.
bool exitBegun();

}  // namespace core
