#include "platform/core/ExitProducers.h"

#include <algorithm>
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
};

struct Producers {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<int, std::function<void()>> running;
  std::vector<Joined> joined;
  int next = 1;
  bool ending = false;
};

Producers& producers() {
  static auto* p = new Producers;  // read by threads that may outlive static destruction
  return *p;
}

thread_local int tProducerHere = 0;

}  // namespace

int addExitProducer(std::function<void()> stop) {
  Producers& p = producers();
  std::lock_guard lock(p.mutex);
  if (p.ending) return 0;
  int token = p.next++;
  p.running.emplace(token, std::move(stop));
  return token;
}

void exitProducerRunsHere(int token) { tProducerHere = token; }

void exitProducerEnded(int token) {
  if (token == 0) return;
  Producers& p = producers();
  {
    std::lock_guard lock(p.mutex);
    p.running.erase(token);
  }
  p.ended.notify_all();
}

void addJoinedExitProducer(std::function<void()> stop, std::function<bool(double realSeconds)> join) {
  Producers& p = producers();
  {
    std::lock_guard lock(p.mutex);
    if (!p.ending) {
      p.joined.push_back({std::move(stop), std::move(join)});
      return;
    }
  }
  // Made while the process ends (a first use in an exit hook's path): it ends now.
  if (stop) stop();
  if (join) join(0);
}

bool endExitProducers(double seconds) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  Producers& p = producers();
  std::vector<std::function<void()>> stops;
  std::vector<Joined> joined;
  {
    std::lock_guard lock(p.mutex);
    p.ending = true;
    for (auto& [_, stop] : p.running) stops.push_back(stop);
    joined = p.joined;
  }
  // Every producer is asked first, so they all end at once; then each is waited for.
  for (auto& stop : stops)
    if (stop) stop();
  for (auto& j : joined)
    if (j.stop) j.stop();
  const int here = tProducerHere;
  bool all;
  {
    std::unique_lock lock(p.mutex);
    all = p.ended.wait_until(lock, deadline, [&] {
      return p.running.empty() || (p.running.size() == 1 && p.running.count(here) == 1);
    });
  }
  for (auto& j : joined) {
    const double left = std::max(0.0, std::chrono::duration<double>(deadline - Steady::now()).count());
    if (j.join && !j.join(left)) all = false;
  }
  return all;
}

}  // namespace core
