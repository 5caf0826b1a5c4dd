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

// The exit's wait is cut into one share for each of its three stages (the threads that work on
// their own, then the work stage, then the services). A stage's join ends at the end of its share
// counted from the exit's start, so a stage that ends early leaves its time to the later ones, and
// a stage held by a stuck thread takes no more than its own: the later stages keep theirs.
constexpr int kStages = 3;

struct Producers {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<int, Joined> running;
  std::vector<Joined> joined;
  std::vector<std::function<void()>> begins;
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
std::atomic<bool> gStagesOver{false};
std::thread::id gExitingThread;  // under the producers' mutex

}  // namespace

bool exitBegun() { return gExitBegun.load(std::memory_order_relaxed); }
std::thread::id exitingThread() {
  Producers& p = producers();
  std::lock_guard lock(p.mutex);
  return gExitingThread;
}
bool exitStagesOver() { return gStagesOver.load(std::memory_order_acquire); }

void whenExitBegins(std::function<void()> begins) {
  Producers& p = producers();
  {
    std::lock_guard lock(p.mutex);
    if (!p.ending) {
      p.begins.push_back(std::move(begins));
      return;
    }
  }
  if (begins) begins();
}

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
  const auto start = Steady::now();
  auto after = [start](double s) { return start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(s)); };
  const auto ownDeadline = after(seconds / kStages);
  auto stageDeadline = [&](ExitStage stage) {
    return after(seconds * (stage == ExitStage::Work ? 2.0 : 3.0) / kStages);
  };
  Producers& p = producers();
  const int here = tProducerHere;
  std::vector<Joined> threads;
  std::vector<Joined> joined;
  std::vector<std::function<void()>> begins;
  {
    std::lock_guard lock(p.mutex);
    p.ending = true;
    gExitBegun = true;
    gExitingThread = std::this_thread::get_id();
    for (auto& [token, producer] : p.running)
      if (token != here) threads.push_back(producer);
    joined = p.joined;
    begins.swap(p.begins);
  }
  for (auto& b : begins)
    if (b) b();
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
    const auto deadline = stageDeadline(stage);
    for (auto& j : joined)
      if (j.stage == stage && j.stop) j.stop();
    for (auto& j : joined)
      if (j.stage == stage && j.join && !j.join(left(deadline))) all = false;
  }
  gStagesOver.store(true, std::memory_order_release);
  return all;
}

}  // namespace core
