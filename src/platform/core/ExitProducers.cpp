#include "platform/core/ExitProducers.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace core {

namespace {

struct Producers {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<int, std::function<void()>> running;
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

bool endExitProducers(double seconds) {
  Producers& p = producers();
  std::vector<std::function<void()>> stops;
  {
    std::lock_guard lock(p.mutex);
    p.ending = true;
    for (auto& [_, stop] : p.running) stops.push_back(stop);
  }
  for (auto& stop : stops)
    if (stop) stop();
  const int here = tProducerHere;
  std::unique_lock lock(p.mutex);
  return p.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    return p.running.empty() || (p.running.size() == 1 && p.running.count(here) == 1);
  });
}

}  // namespace core
