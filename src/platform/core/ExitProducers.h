// Threads that keep working on their own (a page's script thread runs timers that log, the
// worker pool's workers, the URL-loading thread) must be gone before the process's exit hooks
// and static destructors run: those free what such a thread still reads and writes. Each such
// thread (or set of threads) registers how to stop it, and the exit ends them all first, within
// one bounded wait.
#pragma once

#include <functional>
#include <thread>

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
// once and then joined. Each of the three stages has a third of `seconds` of its own: a stage's
// wait ends at the end of its third counted from the start (so time an earlier stage left over
// goes to the later ones), and a thread stuck in one stage leaves the later ones their share.
// From then on no producer starts. Returns whether all ended.
bool endExitProducers(double seconds);
// Whether the process has begun to end: long work that no exit producer owns (a picture's decode
// on a worker) stops at its next step rather than hold the exit's wait.
bool exitBegun();
// The thread the exit runs on (the one that runs its hooks); no thread before it has begun.
std::thread::id exitingThread();
// Whether the exit has ended every producer it could (its stages are over): a thread that waits
// now for another to signal it waits for nobody, or for one stuck past the exit's time.
bool exitStagesOver();
// Runs `begins` on the exiting thread as the exit begins, before any producer is stopped (at once
// when the exit has begun already). For what waits on the thread the exit takes over (a wait for
// the main thread's run loop while the main thread runs the exit).
void whenExitBegins(std::function<void()> begins);

}  // namespace core
