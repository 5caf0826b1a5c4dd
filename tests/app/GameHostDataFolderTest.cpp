// The host's own data folder is gone at the end even when its writers still have work: a write
// of the image disk cache under way with more queued behind it, a cache first asked for while
// the folder goes, and a preference change whose delayed write falls due afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "app/GameHostDataFolder.h"
#include "image/cache/ZQDiskCache.h"
#include "platform/core/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

// Holds the first archive (a write under way) until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;

  void enterAndWait() {
    std::unique_lock lock(mutex);
    if (entered) return;
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  bool waitEntered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [this] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

class GameHostDataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gamehost-data-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    ns::Sandbox::configure(root + "/container", root + "/device");
    ns::UserDefaults::resetStandardUserDefaults();
    clock = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(clock);
  }
  void TearDown() override {
    ZQDiskCache::reopenForTesting();
    ns::UserDefaults::resetStandardUserDefaults();
    core::Clock::setCurrent(core::Clock::real());
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  std::string root;
  std::shared_ptr<core::ManualClock> clock;
};

TEST_F(GameHostDataFolderTest, WritesQueuedWhenTheFolderGoesMakeNothingAgain) {
  auto cache = ZQDiskCache::initWithPath(root + "/container/Library/Caches/pictures", 0);
  ASSERT_NE(cache, nullptr);
  Gate gate;
  cache->setCustomArchiveBlock([&gate](const ns::Value& object) -> std::optional<ns::Bytes> {
    gate.enterAndWait();
    return *object.bytes();
  });
  auto defaults = ns::UserDefaults::standardUserDefaults();
  defaults->setObject(ns::Value("kept"), "before");
  ASSERT_TRUE(defaults->synchronize());

  constexpr int kQueued = 8;
  std::atomic<int> done{0};
  std::shared_ptr<ZQDiskCache> late;
  ns::Value picture = ns::Value::data(ns::Bytes(4096, 7));
  cache->setObject(picture, "under way", [&] { ++done; });
  ASSERT_TRUE(gate.waitEntered());
  for (int i = 0; i < kQueued; ++i) {
    // Behind the write under way: more pictures, and a cache of another folder made on demand
    // (as the image caches are, at their first use).
    cache->setObject(picture, "queued " + std::to_string(i), [&, i] {
      if (i == kQueued - 1) late = ZQDiskCache::initWithPath(root + "/container/Library/Caches/later");
      ++done;
    });
  }

  // The folder goes while the write is under way, then the write and the work behind it go on.
  bool removed = false;
  std::thread remover([&] { removed = removeDataFolderAfterItsWriters(root); });
  remover.join();
  EXPECT_TRUE(removed);
  gate.release();

  // Every queued write has run, and a preference changed afterwards falls due.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done < kQueued + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(done, kQueued + 1);
  defaults->setObject(ns::Value("late"), "after");
  clock->advance(ns::UserDefaults::kWriteDelay + 0.01);
  dispatch::settleTimers();
  ns::UserDefaults::flushStandardUserDefaults();

  EXPECT_FALSE(fs::exists(root)) << "left behind: " << root;
}

}  // namespace
