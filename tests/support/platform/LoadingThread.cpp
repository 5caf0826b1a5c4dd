#include "support/platform/LoadingThread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/net/URLLoadingEngine.h"

namespace testing {

bool waitForLoadingThread(double realTimeout) {
  struct Passes {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto passes = std::make_shared<Passes>();
  auto& engine = ns::URLLoadingEngine::shared();
  // Commands run at the start of a pass, before it goes to the wire: the first runs once the pass
  // under way at the call has ended, the second (posted by the first) once the next one has too.
  engine.post([passes, &engine] {
    engine.post([passes] {
      std::lock_guard lock(passes->mutex);
      passes->done = true;
      passes->changed.notify_all();
    });
  });
  std::unique_lock lock(passes->mutex);
  return passes->changed.wait_for(lock, std::chrono::duration<double>(realTimeout), [&] { return passes->done; });
}

}  // namespace testing
