// The exit's end of the threads that work on their own: each is stopped, waited for and joined
// within one bounded wait, those that work for others before the services they use. Each case
// runs in a child process: once the exit has begun, no producer starts in that process.
#include "platform/core/ExitProducers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/BoundedThread.h"
#include "platform/core/ExitThreadSet.h"
#include "support/platform/HangGuard.h"

namespace {

// A thread that runs until told to stop, and writes what happened to `events`.
struct Service {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::unique_ptr<core::BoundedThread> thread;

  explicit Service(std::function<void()> atEnd = nullptr) {
    thread = std::make_unique<core::BoundedThread>([this, atEnd] {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stopping; });
      lock.unlock();
      if (atEnd) atEnd();
    });
  }
  void stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    changed.notify_all();
  }
};

std::mutex gEventsMutex;
std::vector<std::string> gEvents;
void note(const std::string& event) {
  std::lock_guard lock(gEventsMutex);
  gEvents.push_back(event);
}

}  // namespace

// Page-like producers end first, then the work stage, then the services; each joined in turn.
int producersEndInStages() {
  auto* services = new Service([] { note("services ended"); });
  auto* work = new Service([] { note("work ended"); });
  core::addJoinedExitProducer([services] { services->stop(); },
                              [services](double s) { return services->thread->joinFor(s); });
  core::addJoinedExitProducer([work] { work->stop(); }, [work](double s) { return work->thread->joinFor(s); },
                              core::ExitStage::Work);
  // Its thread announces its end as its last act.
  auto* token = new int(0);
  auto* own = new Service([token] {
    note("own ended");
    core::exitProducerEnded(*token);
  });
  *token = core::addExitProducer([own] { own->stop(); }, [own](double s) { return own->thread->joinFor(s); });
  const bool all = core::endExitProducers(30);
  const bool expected = gEvents == std::vector<std::string>{"own ended", "work ended", "services ended"};
  return all && expected ? 0 : 1;
}

TEST(ExitProducersDeathTest, ProducersEndInStagesAndAreJoined) {
  EXPECT_EXIT(std::_Exit(producersEndInStages()), ::testing::ExitedWithCode(0), "");
}

// A producer that does not end within the time is left; the exit says so and returns in time.
// One made once the exit has begun is stopped at once, and no own producer starts.
int stuckAndLateProducers() {
  core::addJoinedExitProducer([] {}, [](double) { return false; });
  const auto started = std::chrono::steady_clock::now();
  const bool all = core::endExitProducers(0.2);
  const bool inTime = std::chrono::steady_clock::now() - started < std::chrono::seconds(20);
  std::atomic<bool> lateStopped{false};
  core::addJoinedExitProducer([&] { lateStopped = true; }, [](double) { return true; });
  const int token = core::addExitProducer([] {});
  return !all && inTime && lateStopped && token == 0 ? 0 : 1;
}

TEST(ExitProducersDeathTest, AStuckProducerIsLeftAndLateOnesEndAtOnce) {
  EXPECT_EXIT(std::_Exit(stuckAndLateProducers()), ::testing::ExitedWithCode(0), "");
}

// A gate a thread of a set waits at until it is released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// The threads of this process named `name`.
int threadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    count += comm == name;
  }
  return count;
}

// The short threads of a set are stopped and joined by the exit, however long the machine takes
// to wake them (the wait is the hang guard's, and nothing else holds the exit); none starts once
// the exit has begun.
int threadSetHeeds() {
  auto* set = new core::ExitThreadSet("ShortThread", core::ExitStage::Work);
  auto* gates = new Gate[2];
  auto* ended = new std::atomic<int>(0);
  for (int i = 0; i < 2; ++i) set->start([=] { gates[i].wait(); ++*ended; }, [=] { gates[i].release(); });
  const bool all = core::endExitProducers(testing::kHangGuard);
  const bool refused = !set->start([=] { ++*ended; }, nullptr);
  return all && *ended == 2 && refused ? 0 : 1;
}

TEST(ExitProducersDeathTest, AThreadSetsThreadsAreStoppedAndJoined) {
  EXPECT_EXIT(std::_Exit(threadSetHeeds()), ::testing::ExitedWithCode(0), "");
}

// One that does not heed its stop is left, under the set's name, once the time is up.
int threadSetLeavesOneStuck() {
  auto* set = new core::ExitThreadSet("ShortThread", core::ExitStage::Work);
  auto* ignores = new Gate;
  set->start([=] { ignores->wait(); }, [] {});
  const bool all = core::endExitProducers(0.3);
  return !all && threadsNamed("ShortThread") == 1 ? 0 : 1;
}

TEST(ExitProducersDeathTest, AThreadSetsStuckThreadIsLeftOnceTheTimeIsUp) {
  EXPECT_EXIT(std::_Exit(threadSetLeavesOneStuck()), ::testing::ExitedWithCode(0), "");
}

// A bounded join gives up on a thread that goes on, and joins one that has ended.
TEST(BoundedThread, JoinsWithinItsWaitOrGivesUp) {
  Service service;
  EXPECT_FALSE(service.thread->joinFor(0.01));
  service.stop();
  EXPECT_TRUE(service.thread->joinFor(60));
  EXPECT_TRUE(service.thread->joinFor(0));  // joined already
}
