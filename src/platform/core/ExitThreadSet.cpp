/*
 * Keeps a named set of short threads that the process exit treats as one joined exit producer. The
 * constructor hands stopAll and joinAll to the exit. start adds an entry under the mutex, and each
 * thread removes its own entry when its body returns, unless the exit has begun. Once either exit
 * step has set ending, start refuses new threads and joinAll takes over every entry still listed.
 */
#include "platform/core/ExitThreadSet.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>

#include "platform/core/BoundedThread.h"

namespace core {

struct ExitThreadSet::State {
  struct Running {
    std::uint64_t id;
    BoundedThread thread;
    std::function<void()> stop;
  };
  std::string name;
  std::mutex mutex;
  std::list<Running> running;
  std::uint64_t next = 1;
  bool ending = false;

  // The stop functions are copied under the lock and called after it is released, so no stop runs
  // while the set's mutex is held.
  void stopAll() {
    std::vector<std::function<void()>> stops;
    {
      std::lock_guard lock(mutex);
      ending = true;
      for (auto& r : running) stops.push_back(r.stop);
    }
    for (auto& s : stops)
      if (s) s();
  }

  bool joinAll(double seconds) {
    using Steady = std::chrono::steady_clock;
    // One deadline covers the whole set, and each join gets only what is left of it. With 3 s, a
    // first thread that takes 2 s leaves 1 s for the rest, and every join after the deadline gets
    // 0.
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    std::list<Running> left;
    {
      std::lock_guard lock(mutex);
      ending = true;
      // Swapping the list out under the lock means a thread that finishes now sees ending set and
      // leaves the list alone, so no entry is removed while it is being joined here.
      left.swap(running);
    }
    bool all = true;
    for (auto& r : left) {
      double remaining = std::max(0.0, std::chrono::duration<double>(deadline - Steady::now()).count());
      if (!r.thread.joinFor(remaining)) all = false;  // goes on detached, named in the exit's log
    }
    return all;
  }
};

ExitThreadSet::ExitThreadSet(std::string name, ExitStage stage) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  // Both lambdas hold a share of the state, so what the exit stops and joins stays alive even
  // after the ExitThreadSet itself is destroyed.
  addJoinedExitProducer([state = state_] { state->stopAll(); },
                        [state = state_](double seconds) { return state->joinAll(seconds); }, stage);
}

bool ExitThreadSet::start(std::function<void()> body, std::function<void()> stop) {
  std::lock_guard lock(state_->mutex);
  if (state_->ending) return false;
  const std::uint64_t id = state_->next++;
  // A thread that ends before the exit lets go of itself (its entry detaches it): nothing is left
  // to join. Once the exit has begun, the exit joins it.
  state_->running.push_back({id, BoundedThread([state = state_, id, body = std::move(body)]() mutable {
                               pthread_setname_np(pthread_self(), state->name.c_str());
                               body();
                               // Lets go of the body's captures before the lock is taken, so their
                               // destructors do not run under the set's mutex.
                               body = nullptr;
                               std::lock_guard lock(state->mutex);
                               if (!state->ending) state->running.remove_if([id](const State::Running& r) { return r.id == id; });
                             }),
                             std::move(stop)});
  return true;
}

}  // namespace core
