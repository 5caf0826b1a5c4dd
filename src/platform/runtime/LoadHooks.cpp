/*
 * Collects load hooks from any thread or static initialiser into one mutex-guarded registry and
 * runs them once, lowest order first. Registration queues a hook until runLoadHooks has emptied
 * the queue; after that it runs the hook at once. Hooks always run outside the lock, so a running
 * hook may register more, and each hook's name is appended to the ran list once it returns or
 * throws.
 */
#include "platform/runtime/LoadHooks.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/core/Log.h"

namespace objc {
namespace {

struct Hook {
  int order;
  std::size_t sequence;
  std::string name;
  std::function<void()> run;
};

struct Hooks {
  std::mutex mutex;
  std::vector<Hook> pending;
  std::vector<std::string> ran;
  std::size_t nextSequence = 0;
  bool started = false;
  bool finished = false;
};

Hooks& hooks() {
  // Never deleted, so the registry outlives every static object that might still register or query
  // during shutdown.
  static Hooks* h = new Hooks;  // registered from static initialisers in any order
  return *h;
}

// The name is recorded even when the hook threw, so the ran list shows every hook attempted.
void runOne(Hook& hook) {
  try {
    hook.run();
  } catch (const std::exception& e) {
    ns::log("objc: load hook " + hook.name + " failed: " + e.what());
  } catch (...) {
    ns::log("objc: load hook " + hook.name + " failed");
  }
  Hooks& h = hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.ran.push_back(hook.name);
}

}  // namespace

void registerLoadHook(int order, std::string name, std::function<void()> run) {
  Hooks& h = hooks();
  Hook hook{order, 0, std::move(name), std::move(run)};
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    hook.sequence = h.nextSequence++;
    // Hooks registered by a running hook arrive here while started is set but finished is not, and
    // the loop below picks them up.
    if (!h.finished) {
      h.pending.push_back(std::move(hook));
      return;
    }
  }
  // Runs on the registering thread, with the lock already released.
  runOne(hook);
}

void runLoadHooks() {
  Hooks& h = hooks();
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    // A second call returns at once, even while the first is still running hooks.
    if (h.started) return;
    h.started = true;
  }
  for (;;) {
    Hook next;
    {
      std::lock_guard<std::mutex> lock(h.mutex);
      if (h.pending.empty()) {
        h.finished = true;
        return;
      }
      // Hooks may register further hooks while running; each round takes the earliest.
      auto it = std::min_element(h.pending.begin(), h.pending.end(), [](const Hook& a, const Hook& b) {
        // Orders 200 (sequence 0), 100 (1) and 100 (2) run as sequence 1, then 2, then 0.
        return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
      });
      next = std::move(*it);
      h.pending.erase(it);
    }
    runOne(next);
  }
}

std::vector<std::string> ranLoadHooks() {
  Hooks& h = hooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.ran;
}

}  // namespace objc
