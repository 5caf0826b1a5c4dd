#include "platform/dispatch/WorkerPool.h"

#include <chrono>
#include <thread>

#include "platform/dispatch/HandOffBatch.h"

namespace dispatch {

WorkerPool& WorkerPool::shared() {
  static WorkerPool* p = new WorkerPool;  // never destroyed: workers may outlive static teardown
  return *p;
}

void WorkerPool::submit(Job job) {
  bool spawn = false;
  {
    std::lock_guard lock(cond_.mutex());
    jobs_.push_back(std::move(job));
    // One parked worker takes one job: more jobs waiting than parked workers means a new one,
    // even when some are parked (a burst wakes each of them once, before they count as busy).
    spawn = jobs_.size() > static_cast<std::size_t>(idle_) && threads_ < kMaxThreads;
    if (spawn) ++threads_;
    statsChanged_.notify_all();
  }
  // Wake one parked worker after dropping the lock, so it does not wake only to wait for it;
  // within a hand-off batch, once the batch closes (one wake a job all the same, so that a job
  // waiting for another never lacks a worker).
  if (spawn)
    std::thread([this] { work(); }).detach();
  else if (!HandOffBatch::holdBack(nullptr, [this] { cond_.notifyOne(); }))
    cond_.notifyOne();
}

void WorkerPool::work() {
  std::unique_lock lock(cond_.mutex());
  while (awaitJob(lock)) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
  --threads_;
  statsChanged_.notify_all();
}

bool WorkerPool::awaitJob(std::unique_lock<std::mutex>& lock) {
  const core::Clock* clock = nullptr;
  double deadline = 0;
  while (jobs_.empty()) {
    // The idle time counts on the clock the process runs on now; a clock swapped in meanwhile
    // starts it over, and so does its end for a worker that stays (at the floor).
    core::Clock& current = core::Clock::current();
    if (&current != clock || current.now() >= deadline - core::Clock::kTolerance) {
      clock = &current;
      deadline = current.now() + kIdleSeconds;
    }
    ++idle_;
    statsChanged_.notify_all();
    // The real-time cap wakes a worker now and then to notice a swapped clock.
    cond_.waitUntil(lock, deadline, kIdleSeconds);
    --idle_;
    statsChanged_.notify_all();
    if (jobs_.empty() && threads_ > kFloorThreads && clock == &core::Clock::current() &&
        clock->now() >= deadline - core::Clock::kTolerance)
      return false;
  }
  return true;
}

WorkerPool::Stats WorkerPool::statsLocked() const { return Stats{threads_, idle_, jobs_.size()}; }

WorkerPool::Stats WorkerPool::stats() {
  std::lock_guard lock(cond_.mutex());
  return statsLocked();
}

bool WorkerPool::waitFor(const std::function<bool(const Stats&)>& done, double realCapSeconds) {
  std::unique_lock lock(cond_.mutex());
  return statsChanged_.wait_for(lock, std::chrono::duration<double>(realCapSeconds),
                                [&] { return done(statsLocked()); });
}

}  // namespace dispatch
