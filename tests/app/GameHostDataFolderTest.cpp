// The host's own data folder is gone at the end even when its writers still have work: writes
// of the image disk cache under way, a cache first asked for while the folder goes, and a
// preference change whose delayed write falls due afterwards. Once the folder is closed, no
// writer of the platform makes its own folder in it again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "app/GameHostDataFolder.h"
#include "app/GameHostSnapshot.h"
#include "image/cache/ZQDiskCache.h"
#include "image/cache/ZQKVStorage.h"
#include "platform/core/ClosedFolders.h"
#include "platform/core/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/AssetsLibrary.h"
#include "platform/graphics/Codecs.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"

namespace fs = std::filesystem;

namespace {

// Holds every archive (the writes under way) until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool released = false;

  void enterAndWait() {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [this] { return released; });
  }
  bool waitEntered(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered >= count; });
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
    core::reopenFolders();
    sec::Keychain::close();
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
  // Shared with the cache's workers, which may outlive a failed check.
  struct Writes {
    Gate gate;
    std::atomic<int> done{0};
    std::shared_ptr<ZQDiskCache> late;
    ~Writes() { gate.release(); }
  };
  auto writes = std::make_shared<Writes>();
  auto cache = ZQDiskCache::initWithPath(root + "/container/Library/Caches/pictures", 0);
  ASSERT_NE(cache, nullptr);
  cache->setCustomArchiveBlock([writes](const ns::Value& object) -> std::optional<ns::Bytes> {
    writes->gate.enterAndWait();
    return *object.bytes();
  });
  auto defaults = ns::UserDefaults::standardUserDefaults();
  defaults->setObject(ns::Value("kept"), "before");
  ASSERT_TRUE(defaults->synchronize());

  constexpr int kQueued = 8;
  ns::Value picture = ns::Value::data(ns::Bytes(4096, 7));
  std::string later = root + "/container/Library/Caches/later";
  cache->setObject(picture, "under way", [writes] { ++writes->done; });
  for (int i = 0; i < kQueued; ++i) {
    // Beside it: more pictures, and a cache of another folder made on demand (as the image
    // caches are, at their first use) once the last of them is written.
    cache->setObject(picture, "queued " + std::to_string(i), [writes, later, i] {
      if (i == kQueued - 1) writes->late = ZQDiskCache::initWithPath(later);
      ++writes->done;
    });
  }
  ASSERT_TRUE(writes->gate.waitEntered(kQueued + 1));

  // The folder goes while the writes are under way, then they and the work behind them go on.
  bool removed = false;
  std::thread remover([&] { removed = removeDataFolderAfterItsWriters(root); });
  remover.join();
  EXPECT_TRUE(removed);
  writes->gate.release();

  // Every queued write has run, and a preference changed afterwards falls due.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (writes->done < kQueued + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(writes->done, kQueued + 1);
  defaults->setObject(ns::Value("late"), "after");
  clock->advance(ns::UserDefaults::kWriteDelay + 0.01);
  dispatch::settleTimers();
  ns::UserDefaults::flushStandardUserDefaults();

  EXPECT_FALSE(fs::exists(root)) << "left behind: " << root;
}

// Every writer that makes its own folder when it finds none: with the data folder closed and
// part-way removed (the writer's folder gone, the folders above it not yet), none makes it again,
// whether it names its folder inside the data folder or through a link into it.
TEST_F(GameHostDataFolderTest, NoWriterMakesItsFolderAgainInAClosedDataFolder) {
  struct Writer {
    const char* name;
    std::string folder;  // below the data folder
    std::function<void(const std::string& folder)> write;
  };
  sec::Keychain::setDirectory(root + "/device");
  // A folder beside the data folder with a link into it, as a start-up file may name.
  char beside[] = "/tmp/gamehost-data-beside-XXXXXX";
  ASSERT_NE(::mkdtemp(beside), nullptr);
  struct Beside {
    std::string path;
    ~Beside() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } besideFolder{beside};
  fs::create_directories(root + "/container/tmp");
  fs::create_symlink(root + "/container/tmp", besideFolder.path + "/into-data");
  const std::string throughLink = besideFolder.path + "/into-data/shots";
  ns::Bytes png;
  ASSERT_TRUE(io::codec::encodePNG(*cg::makeImage(2, 2, cg::kBitmapPremultipliedFirstHost, ns::Bytes(16, 0xff)), png));
  const std::vector<Writer> writers = {
      {"file manager (URL cache, logs, identifiers)", "container/Library/Caches/made",
       [](const std::string& folder) { ns::FileManager::defaultManager()->createDirectoryAtPath(folder, true); }},
      {"image disk cache", "container/Library/Caches/pictures",
       [](const std::string& folder) { ZQKVStorage::initWithPath(folder, ZQKVStorageTypeMixed); }},
      {"keychain", "device",
       [](const std::string&) {
         sec::Keychain::close();
         sec::SecItemAdd(ns::Dictionary{{sec::kSecClass, sec::kSecClassGenericPassword},
                                        {sec::kSecAttrService, "svc"},
                                        {sec::kSecAttrAccount, "someone"},
                                        {sec::kSecValueData, ns::Value::data(ns::Bytes{1, 2, 3})}});
       }},
      {"pasteboard", "device/Pasteboards",
       [](const std::string&) { ui::Pasteboard::generalPasteboard()->setValue(ns::Value("copied"), "public.text"); }},
      {"saved photos", "device/SavedPhotos",
       [&png](const std::string&) {
         al::AssetsLibrary().writeImageDataToSavedPhotosAlbum(cg::makeData(png), {}, nullptr);
       }},
      {"player's snapshots", "snapshots",
       [](const std::string& folder) {
         std::string line;
         saveScreenSnapshot(folder, "shot.png", line);
       }},
      {"player's snapshots through a link", "container/tmp/shots",
       [throughLink](const std::string&) {
         std::string line;
         saveScreenSnapshot(throughLink, "shot.png", line);
       }},
      {"file manager through a link", "container/tmp/shots",
       [throughLink](const std::string&) {
         ns::FileManager::defaultManager()->createDirectoryAtPath(throughLink, true);
       }},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    std::string folder = root + "/" + writer.folder;
    // Open, the writer makes its folder when it finds none.
    std::error_code ec;
    fs::create_directories(fs::path(folder).parent_path(), ec);
    fs::remove_all(folder, ec);
    writer.write(folder);
    EXPECT_TRUE(fs::is_directory(folder));

    core::closeFolders({root});
    fs::remove_all(folder, ec);
    writer.write(folder);
    EXPECT_FALSE(fs::exists(folder));
    core::reopenFolders();
  }
}

}  // namespace
