#include "platform/dispatch/WorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/ExitProducers.h"
#include "platform/core/Log.h"
#include "platform/dispatch/HandOffBatch.h"

namespace dispatch {

namespace {

// A worker parked for a job. Each has its own condition, so a job wakes exactly the worker the
// pool chose for it (the one that parked last).
struct Parked {
  core::Condition wake;
  // Set (under the pool's lock) when the pool takes the worker off the stack, for a job or a stop.
  std::atomic<bool> called{false};
  double lookedAt = 0;  // under the pool's lock
};

// How long destroying a pool of its own waits for its workers to finish their jobs.
constexpr double kExitJoinSeconds = 3;

}  // namespace

struct WorkerPool::State {
  ~State() {
    // Handles of workers not joined (a worker that stops its own pool, one past the wait): the
    // thread goes on, detached.
    for (auto& [_, t] : running) t.detach();
    for (auto& t : ended)
      if (t.joinable()) t.detach();
  }

  ThreadStarter startThread;
  std::mutex mutex;
  std::condition_variable statsChanged;
  struct Queued {
    Job job;
    Job dropped;
  };
  std::deque<Queued> jobs;
  // Parked workers, the last to park at the back.
  std::vector<std::shared_ptr<Parked>> parked;
  std::map<std::thread::id, std::thread> running;
  // Handles of workers that left at the stop, for join().
  std::vector<std::thread> ended;
  int threads = 0;
  bool stopping = false;
  std::atomic<bool> stopped{false};  // stopping, for readers at every block without the lock

  Stats statsLocked() const {
    Stats s{threads, static_cast<int>(parked.size()), jobs.size()};
    for (const auto& p : parked) s.lookedAt = std::min(s.lookedAt, p->lookedAt);
    return s;
  }
};

namespace {

thread_local const WorkerPool::State* tPool = nullptr;

void wakeParked(const std::shared_ptr<Parked>& parked) {
  { std::lock_guard lock(parked->wake.mutex()); }
  parked->wake.notifyOne();
}

// The owner hears of the drop first, then the job goes: destroying it may wake whoever waits for
// it (a sync caller), who then finds its queue's counts already cleared.
void dropJob(WorkerPool::Job& job, WorkerPool::Job& dropped) {
  if (dropped) dropped();
  job = nullptr;
}

void joinAll(std::vector<std::thread>& threads) {
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

// Parks the worker until the pool calls it (true: a job or a stop) or it has been idle for
// kIdleSeconds above the floor (false: it leaves). Called with the lock held. A worker keeps its
// place on the stack while it wakes to look at the clock, so the order of parking holds.
bool park(WorkerPool::State& s, std::unique_lock<std::mutex>& lock) {
  if (s.stopping || !s.jobs.empty()) return true;
  auto me = std::make_shared<Parked>();
  s.parked.push_back(me);
  const core::Clock* clock = nullptr;
  double deadline = 0;
  for (;;) {
    // The idle time counts on the clock the process runs on now; a clock swapped in meanwhile
    // starts it over, and so does its end for a worker that stays (at the floor).
    core::Clock& current = core::Clock::current();
    const double now = current.now();
    if (&current != clock) {
      clock = &current;
      deadline = now + WorkerPool::kIdleSeconds;
    } else if (now >= deadline - core::Clock::kTolerance) {
      if (s.threads > WorkerPool::kFloorThreads) {
        s.parked.erase(std::find(s.parked.begin(), s.parked.end(), me));
        s.statsChanged.notify_all();
        return false;
      }
      deadline = now + WorkerPool::kIdleSeconds;
    }
    me->lookedAt = now;
    s.statsChanged.notify_all();
    lock.unlock();
    {
      std::unique_lock wait(me->wake.mutex());
      // The real-time cap wakes a worker now and then to notice a swapped clock; a manual clock
      // wakes it whenever it moves.
      if (!me->called) me->wake.waitUntilMoved(wait, now, deadline, WorkerPool::kIdleSeconds);
    }
    lock.lock();
    if (me->called) return true;
  }
}

void work(const std::shared_ptr<WorkerPool::State>& state) {
  WorkerPool::State& s = *state;
  tPool = &s;
  pthread_setname_np(pthread_self(), "Worker");
  std::unique_lock lock(s.mutex);
  for (;;) {
    while (!s.stopping && !s.jobs.empty()) {
      WorkerPool::Job job = std::move(s.jobs.front().job);
      s.jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
    if (s.stopping || !park(s, lock)) break;
  }
  // Leaving. At a stop its handle waits to be joined, so no worker outlives the pool's join;
  // a worker that leaves for want of work goes on its own (nothing it does after this reads the
  // pool).
  auto self = s.running.find(std::this_thread::get_id());
  if (self != s.running.end()) {
    if (s.stopping)
      s.ended.push_back(std::move(self->second));
    else
      self->second.detach();
    s.running.erase(self);
  }
  --s.threads;
  s.statsChanged.notify_all();
  lock.unlock();
  tPool = nullptr;
}

}  // namespace

WorkerPool& WorkerPool::shared() {
  static WorkerPool* p = [] {
    auto* pool = new WorkerPool;  // never destroyed: the exit stops it and joins its workers
    core::addJoinedExitProducer([pool] { pool->stop(); }, [pool](double seconds) { return pool->join(seconds); },
                                core::ExitStage::Work);
    return pool;
  }();
  return *p;
}

WorkerPool::WorkerPool() : WorkerPool([](std::function<void()> body) { return std::thread(std::move(body)); }) {}

WorkerPool::WorkerPool(ThreadStarter startThread) : state_(std::make_shared<State>()) {
  state_->startThread = std::move(startThread);
}

WorkerPool::~WorkerPool() {
  stop();
  join(kExitJoinSeconds);
}

void WorkerPool::submit(Job job, Job dropped) {
  State& s = *state_;
  std::shared_ptr<Parked> chosen;
  bool refused = false;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) {
      refused = true;  // destroyed after the lock is released, then its owner is told
    } else {
      s.jobs.push_back({std::move(job), std::move(dropped)});
      if (!s.parked.empty()) {
        // The worker that parked last takes it: the others stay idle and leave in time.
        chosen = std::move(s.parked.back());
        s.parked.pop_back();
        chosen->called = true;
      } else if (s.threads < kMaxThreads) {
        ++s.threads;
        try {
          std::thread t = s.startThread([state = state_] { work(state); });
          const auto id = t.get_id();
          s.running.emplace(id, std::move(t));
        } catch (const std::exception& e) {
          // No thread: the count goes back, and the job waits for a worker that is or comes.
          --s.threads;
          ns::log(std::string("worker pool: cannot start a thread: ") + e.what());
        }
      }
    }
    s.statsChanged.notify_all();
  }
  if (refused) {
    dropJob(job, dropped);
    return;
  }
  if (!chosen) return;
  // Wake the chosen worker after dropping the lock, so it does not wake only to wait for it;
  // within a hand-off batch, once the batch closes.
  if (!HandOffBatch::holdBack(chosen.get(), [chosen] { wakeParked(chosen); })) wakeParked(chosen);
}

void WorkerPool::stop() {
  State& s = *state_;
  std::deque<State::Queued> dropped;
  std::vector<std::shared_ptr<Parked>> parked;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    s.stopped = true;
    dropped.swap(s.jobs);
    parked.swap(s.parked);
    for (auto& p : parked) p->called = true;
    s.statsChanged.notify_all();
  }
  for (auto& p : parked) wakeParked(p);
  for (auto& d : dropped) dropJob(d.job, d.dropped);
}

bool WorkerPool::stopped() { return state_->stopped.load(); }

bool WorkerPool::join(double realSeconds) {
  State& s = *state_;
  const int self = tPool == &s ? 1 : 0;
  std::vector<std::thread> ended;
  bool all;
  {
    std::unique_lock lock(s.mutex);
    all = s.statsChanged.wait_for(lock, std::chrono::duration<double>(realSeconds), [&] { return s.threads <= self; });
    ended.swap(s.ended);
  }
  joinAll(ended);
  return all;
}

WorkerPool::Stats WorkerPool::stats() {
  std::lock_guard lock(state_->mutex);
  return state_->statsLocked();
}

bool WorkerPool::waitFor(const std::function<bool(const Stats&)>& done, double realCapSeconds) {
  std::unique_lock lock(state_->mutex);
  return state_->statsChanged.wait_for(lock, std::chrono::duration<double>(realCapSeconds),
                                       [&] { return done(state_->statsLocked()); });
}

}  // namespace dispatch
