// The threads every serial and concurrent queue runs its blocks on. The pool grows while every
// worker is busy, so a block that waits for another block still gets a thread, and it returns to
// a small floor once the work is done: an idle worker leaves after kIdleSeconds of the platform
// clock. The worker that parked last takes the next job, so under a steady trickle of jobs the
// same few workers serve it and the others reach their idle time and leave.
//
// At exit the pool stops (stop()): it takes no more jobs, drops those no worker has taken, lets
// every worker go once its job is done and joins them, so no worker runs while the process's
// exit hooks and static destructors do. A dropped job's owner is told (its `dropped` runs), so
// whoever waits for it is not left waiting.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "platform/core/Clock.h"

namespace dispatch {

class WorkerPool {
 public:
  using Job = std::function<void()>;
  // Starts a thread running `body`; throws (as std::thread does) when it cannot.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  // The most workers at once. Below the cap a job that finds every worker busy gets a new one, so
  // up to kMaxThreads blocks that wait for each other all run. At the cap a job waits in the
  // pool's queue until a worker finishes; blocks beyond the cap that wait for those already
  // running wait as long as those do.
  static constexpr int kMaxThreads = 128;
  // The workers that stay however long they are idle.
  static constexpr int kFloorThreads = 4;
  // How long (platform clock) a worker above the floor waits for a job before it leaves.
  static constexpr double kIdleSeconds = 5;

  struct Stats {
    int threads = 0;      // workers alive
    int idle = 0;         // of them, parked waiting for a job
    std::size_t queued = 0;  // jobs no worker has taken yet
    // The earliest platform time at which a parked worker last looked at the clock (infinity
    // when none is parked). Once it reaches the clock's now, every parked worker has seen the
    // time, and those idle for long enough have left.
    double lookedAt = std::numeric_limits<double>::infinity();
  };

  // The process's pool; it stops at exit (an exit producer).
  static WorkerPool& shared();

  // A pool of one's own (tests); `startThread` starts its workers. Destroying it stops it and
  // joins its workers.
  WorkerPool();
  explicit WorkerPool(ThreadStarter startThread);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on a worker. After stop() the job is dropped: `dropped` runs on the caller's thread,
  // then the job is destroyed there; a job still queued at the stop is dropped the same way, on
  // the thread that stops the pool.
  void submit(Job job, Job dropped = nullptr);
  // Whether the pool has stopped: nothing submitted from now on runs.
  bool stopped();
  Stats stats();
  // Waits until the pool's stats satisfy `done`, at most `realCapSeconds` of real time; whether
  // they did (tests wait for workers to park or leave).
  bool waitFor(const std::function<bool(const Stats&)>& done, double realCapSeconds);

  // Takes no more jobs, drops the queued ones and lets every worker go once its job is done.
  // Returns at once; join() waits for them.
  void stop();
  // Waits up to `realSeconds` of real time for every worker to end (a worker calling it does not
  // wait for itself); whether they all did.
  bool join(double realSeconds);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dispatch
