// The cost of handing work to another thread and getting the answer back, in nanoseconds per
// round trip. Every round trip starts on the main thread, crosses to another thread and returns to
// the main run loop, so each one is two wake-ups, as in the floors.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "support/ProcessCost.h"

namespace {

using bench::ProcessCost;

// Runs the main run loop until the round trip came back.
void runMainUntil(const std::atomic<bool>& done) {
  auto loop = ns::RunLoop::main();
  while (!done.load(std::memory_order_acquire)) loop->runMode(ns::NSDefaultRunLoopMode, core::Condition::kForever);
}

void backToMain(std::atomic<bool>* done) {
  dispatch::async(dispatch::main(), [done] { done->store(true, std::memory_order_release); });
}

void BM_AsyncSerialAndBackToMain(benchmark::State& state) {
  auto queue = dispatch::createSerial("bench.serial");
  ProcessCost cost(state);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    dispatch::async(queue, [&done] { backToMain(&done); });
    runMainUntil(done);
  }
}
BENCHMARK(BM_AsyncSerialAndBackToMain)->UseRealTime();

void BM_AfterZeroAndBackToMain(benchmark::State& state) {
  auto queue = dispatch::createSerial("bench.after");
  ProcessCost cost(state);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    dispatch::after(0, queue, [&done] { backToMain(&done); });
    runMainUntil(done);
  }
}
BENCHMARK(BM_AfterZeroAndBackToMain)->UseRealTime();

// The worker that runs the block has parked by the time the next one is queued.
void BM_GlobalQueueWakesParkedWorker(benchmark::State& state) {
  auto queue = dispatch::global();
  ProcessCost cost(state);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    dispatch::async(queue, [&done] { backToMain(&done); });
    runMainUntil(done);
  }
}
BENCHMARK(BM_GlobalQueueWakesParkedWorker)->UseRealTime();

// A perform signalled into a service thread's sleeping run loop, answered by a perform into the
// main run loop.
void BM_RunLoopPerformFromOtherThread(benchmark::State& state) {
  static auto* service = [] {
    auto* t = new std::shared_ptr<ns::Thread>(ns::Thread::runLoopThread("bench.runloop"));
    return t;
  }();
  auto loop = (*service)->runLoop();
  auto main = ns::RunLoop::main();
  ProcessCost cost(state);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    loop->perform([&done, main] { main->perform([&done] { done.store(true, std::memory_order_release); }); });
    runMainUntil(done);
  }
}
BENCHMARK(BM_RunLoopPerformFromOtherThread)->UseRealTime();

// The main-thread check every UI setter and hand-off makes; with two threads asking at once it
// shows whether the check serialises its callers.
void BM_IsMainThreadCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ns::RunLoop::isMainThread());
}
BENCHMARK(BM_IsMainThreadCheck)->Threads(1)->Threads(2)->UseRealTime();

// Floor: two threads taking turns through one mutex and condition variable.
void BM_FloorConditionVariablePingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t turn = 0;  // odd: the partner's turn
  bool stop = false;
  std::thread partner([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return stop || turn % 2 == 1; });
      if (stop) return;
      ++turn;
      lock.unlock();
      cv.notify_one();
      lock.lock();
    }
  });
  ProcessCost cost(state);
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    ++turn;
    lock.unlock();
    cv.notify_one();
    lock.lock();
    cv.wait(lock, [&] { return turn % 2 == 0; });
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  cv.notify_one();
  partner.join();
}
BENCHMARK(BM_FloorConditionVariablePingPong)->UseRealTime();

// Floor: two threads taking turns through a pair of eventfds (a blocking read parks on a futex-
// like wait queue in the kernel, no user-space lock at all).
void BM_FloorEventfdPingPong(benchmark::State& state) {
  int ping = ::eventfd(0, EFD_CLOEXEC), pong = ::eventfd(0, EFD_CLOEXEC);
  if (ping < 0 || pong < 0) {
    state.SkipWithError("eventfd unavailable");
    return;
  }
  std::thread partner([&] {
    for (;;) {
      std::uint64_t v;
      if (::read(ping, &v, sizeof v) != sizeof v || v == 2) return;
      std::uint64_t one = 1;
      if (::write(pong, &one, sizeof one) != sizeof one) return;
    }
  });
  ProcessCost cost(state);
  for (auto _ : state) {
    std::uint64_t one = 1, v;
    if (::write(ping, &one, sizeof one) != sizeof one || ::read(pong, &v, sizeof v) != sizeof v)
      state.SkipWithError("eventfd failed");
  }
  std::uint64_t quit = 2;
  if (::write(ping, &quit, sizeof quit) != sizeof quit) partner.detach();
  else partner.join();
  ::close(ping);
  ::close(pong);
}
BENCHMARK(BM_FloorEventfdPingPong)->UseRealTime();

}  // namespace
