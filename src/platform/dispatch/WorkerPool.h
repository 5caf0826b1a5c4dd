// The threads every serial and concurrent queue runs its blocks on. The pool grows while every
// worker is busy, so a block that waits for another block still gets a thread, and it returns to
// a small floor once the work is done: an idle worker leaves after kIdleSeconds of the platform
// clock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/core/Clock.h"

namespace dispatch {

class WorkerPool {
 public:
  using Job = std::function<void()>;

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
  };

  static WorkerPool& shared();

  void submit(Job job);
  Stats stats();
  // Waits until the pool's stats satisfy `done`, at most `realCapSeconds` of real time; whether
  // they did (tests wait for workers to park or leave).
  bool waitFor(const std::function<bool(const Stats&)>& done, double realCapSeconds);

 private:
  WorkerPool() = default;
  void work();
  // Parks until a job comes (true) or this worker has been idle for kIdleSeconds above the floor
  // (false: it leaves). Called with the lock held.
  bool awaitJob(std::unique_lock<std::mutex>& lock);
  Stats statsLocked() const;

  core::Condition cond_;
  std::condition_variable_any statsChanged_;
  std::deque<Job> jobs_;
  int threads_ = 0;
  int idle_ = 0;
};

}  // namespace dispatch
