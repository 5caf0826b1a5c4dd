#include "platform/core/ExitProducers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace core {

namespace {

struct Joined {
  std::function<void()> stop;
  std::function<bool(double)> join;
  ExitStage stage = ExitStage::Services;
};

// The share of the exit's wait the threads that work on their own may take: what is left is for
// the lasting ones, which a stuck script must not leave running.
constexpr double kOwnThreadsShare = 2.0 / 3;

struct Producers {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<int, Joined> running;
  std::vector<Joined> joined;
  int next = 1;
  bool ending = false;
};

Producers& producers() {
  static auto* p = new Producers;  // read by threads that may outlive static destruction
  return *p;
}

thread_local int tProducerHere = 0;

// Read at every step of long work (a picture's rows), so kept apart from the mutex.
std::atomic<bool> gExitBegun{false};

}  // namespace

bool exitBegun() { return gExitBegun.load(std::memory_order_relaxed); }

int addExitProducer(std::function<void()> stop, std::function<bool(double realSeconds)> join) {
  Producers& p = producers();
  std::lock_guard lock(p.mutex);
  if (p.ending) return 0;
  int token = p.next++;
  p.running.emplace(token, Joined{std::move(stop), std::move(join)});
  return token;
}

void exitProducerRunsHere(int token) { tProducerHere = token; }

void exitProducerEnded(int token) {
  if (token == 0) return;
  Producers& p = producers();
  Joined ended;  // let go of after the lock: it may hold the last share of what it joins
  {
    std::lock_guard lock(p.mutex);
    auto it = p.running.find(token);
    if (it == p.running.end()) return;
    ended = std::move(it->second);
    p.running.erase(it);
  }
  p.ended.notify_all();
}

void addJoinedExitProducer(std::function<void()> stop, std::function<bool(double realSeconds)> join,
                           ExitStage stage) {
  Producers& p = producers();
  {
    std::lock_guard lock(p.mutex);
    if (!p.ending) {
      p.joined.push_back({std::move(stop), std::move(join), stage});
      return;
    }
  }
  // Made while the process ends (a first use in an exit hook's path): it ends now.
  if (stop) stop();
  if (join) join(0);
}

bool endExitProducers(double seconds) {
  using Steady = std::chrono::steady_clock;
  auto after = [](double s) { return Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(s)); };
  const auto deadline = after(seconds);
  const auto ownDeadline = after(seconds * kOwnThreadsShare);
  Producers& p = producers();
  const int here = tProducerHere;
  std::vector<Joined> threads;
  std::vector<Joined> joined;
  {
    std::lock_guard lock(p.mutex);
    p.ending = true;
    gExitBegun = true;
    for (auto& [token, producer] : p.running)
      if (token != here) threads.push_back(producer);
    joined = p.joined;
  }
  // The threads that work on their own first (they may wait for the shared ones: a script for a
  // load, a block for the pool); then the pool, the loading thread and the service threads.
  for (auto& t : threads)
    if (t.stop) t.stop();
  bool all;
  {
    std::unique_lock lock(p.mutex);
    all = p.ended.wait_until(lock, ownDeadline, [&] {
      return p.running.empty() || (p.running.size() == 1 && p.running.count(here) == 1);
    });
  }
  auto left = [&](Steady::time_point until) {
    return std::max(0.0, std::chrono::duration<double>(until - Steady::now()).count());
  };
  for (auto& t : threads)
    if (t.join && !t.join(left(ownDeadline))) all = false;
  for (ExitStage stage : {ExitStage::Work, ExitStage::Services}) {
    for (auto& j : joined)
      if (j.stage == stage && j.stop) j.stop();
    for (auto& j : joined)
      if (j.stage == stage && j.join && !j.join(left(deadline))) all = false;
  }
  return all;
}

}  // namespace core
