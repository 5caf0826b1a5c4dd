/*
 * Keeps one process-wide registry of background tasks, each an identifier mapped to its expiration
 * handler, guarded by a mutex so begin, end and count work from any thread. Expiring copies the
 * handlers out under the lock and calls them on the main thread, running at once when already
 * there.
 */
#include "platform/ui/BackgroundTask.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Thread.h"

namespace ui {
namespace {

struct Tasks {
  std::mutex mutex;
  // Starts at 1 and only increments, so an issued identifier differs from UIBackgroundTaskInvalid
  // (0).
  BackgroundTaskIdentifier next = 1;
  std::map<BackgroundTaskIdentifier, std::function<void()>> running;
};

Tasks& tasks() {
  static auto* t = new Tasks;
  return *t;
}

}  // namespace

BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler) {
  auto& t = tasks();
  std::lock_guard guard(t.mutex);
  BackgroundTaskIdentifier id = t.next++;
  t.running.emplace(id, std::move(expirationHandler));
  return id;
}

void endBackgroundTask(BackgroundTaskIdentifier identifier) {
  auto& t = tasks();
  std::lock_guard guard(t.mutex);
  t.running.erase(identifier);
}

std::size_t backgroundTaskCount() {
  auto& t = tasks();
  std::lock_guard guard(t.mutex);
  return t.running.size();
}

void expireBackgroundTasks() {
  auto run = [] {
    std::vector<std::function<void()>> handlers;
    {
      auto& t = tasks();
      std::lock_guard guard(t.mutex);
      for (auto& [id, handler] : t.running)
        if (handler) handlers.push_back(handler);
    }
    // Handlers end their tasks, which takes the lock: call them outside it.
    for (auto& handler : handlers) handler();
  };
  if (ns::Thread::isMainThread()) {
    run();
  } else {
    dispatch::async(dispatch::main(), run);
  }
}

}  // namespace ui
