// The memory-warning monitor: memory past its threshold, read every two seconds on the manual
// clock, gives the application a memory warning (its notification among the rest), again only
// after a while of staying past it or after dropping below.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/MemoryFacts.h"
#include "platform/ui/MemoryWarningMonitor.h"

namespace {

constexpr std::uint64_t kMB = 1 << 20;

class MemoryWarningMonitorTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    observer = ns::NotificationCenter::defaultCenter().addObserverForName(
        ui::UIApplicationDidReceiveMemoryWarningNotification, nullptr, nullptr,
        [this](const ns::Notification&) { ++notifications; });
  }
  void TearDown() override {
    ns::NotificationCenter::defaultCenter().removeObserver(observer.get());
    UiTest::TearDown();
  }
  std::shared_ptr<objc::Object> observer;
  int notifications = 0;
};

TEST_F(MemoryWarningMonitorTest, MemoryPastTheThresholdPostsTheWarning) {
  std::optional<std::uint64_t> memory = 100 * kMB;
  int readings = 0;
  ui::MemoryWarningMonitor monitor({.threshold = 384 * kMB, .interval = 2, .repeatAfter = 30, .reading = [&] {
                                      ++readings;
                                      return memory;
                                    }});
  struct Step {
    const char* what;
    std::optional<std::uint64_t> memory;
    double seconds;
    int notifications;  // in all, after the step
  };
  const std::vector<Step> steps = {
      {"under the threshold", 100 * kMB, 10, 0},
      {"at the threshold", 384 * kMB, 4, 0},
      {"past it", 385 * kMB, 2, 1},
      {"staying past it for a while", 900 * kMB, 26, 1},
      {"still past it thirty seconds on", 900 * kMB, 4, 2},
      {"back under", 200 * kMB, 2, 2},
      {"past it again", 500 * kMB, 2, 3},
      {"unreadable", std::nullopt, 40, 3},
      {"past it after being unreadable", 500 * kMB, 2, 4},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    memory = step.memory;
    for (double passed = 0; passed < step.seconds; passed += 2) advance(2);
    EXPECT_EQ(notifications, step.notifications);
  }
  EXPECT_EQ(monitor.warningsGiven(), 4u);
  // One reading per two seconds.
  EXPECT_EQ(readings, 46);
}

TEST_F(MemoryWarningMonitorTest, AMonitorThatIsGoneReadsNoMore) {
  int readings = 0;
  {
    ui::MemoryWarningMonitor monitor({.threshold = 1, .interval = 2, .repeatAfter = 30, .reading = [&] {
                                        ++readings;
                                        return std::optional<std::uint64_t>(2);
                                      }});
    advance(2);
  }
  advance(10);
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(notifications, 1);
}

// A monitor may go on another thread while its timer is taking a reading on the main one: the
// reading under way finishes with what it started with (under the address sanitizer, a reading
// that used the gone monitor would stop the test).
TEST_F(MemoryWarningMonitorTest, AMonitorDestroyedElsewhereDuringAReadingLetsItFinish) {
  std::promise<void> reading, destroyed;
  auto monitor = std::make_unique<ui::MemoryWarningMonitor>(ui::MemoryWarningMonitor::Options{
      .threshold = 1, .interval = 2, .repeatAfter = 30, .reading = [&, gone = destroyed.get_future().share()] {
        reading.set_value();
        gone.wait();
        return std::optional<std::uint64_t>(2);
      }});
  std::thread elsewhere([&] {
    reading.get_future().wait();
    monitor.reset();
    destroyed.set_value();
  });
  advance(2);
  elsewhere.join();
  EXPECT_EQ(notifications, 1);
  advance(10);
  EXPECT_EQ(notifications, 1);
}

// The reading follows what the process holds: 64 MB written page by page shows in it.
TEST(ResidentMemory, TheProcessReadsItsOwnResidentMemory) {
  constexpr std::size_t kBlock = std::size_t{64} << 20;
  auto before = sys::residentMemory();
  ASSERT_TRUE(before);
  void* block = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t at = 0; at < kBlock; at += page) static_cast<volatile char*>(block)[at] = 1;
  auto after = sys::residentMemory();
  ::munmap(block, kBlock);
  ASSERT_TRUE(after);
  EXPECT_GE(*after, *before + kBlock * 3 / 4);
  EXPECT_LT(*after, sys::physicalMemory());
}

}  // namespace
