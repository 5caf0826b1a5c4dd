// The game-service SDK's entry points run the UI's main-thread check, on in every test build, and
// the statistics queue can only be made in the way that lets it hear its requests end, after
// which it holds each slot until a second has passed since the slot was taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "sdk/SBasePluginPlatform.h"
#include "sdk/SLoginVerifyHandler.h"
#include "sdk/SPayOrderHandler.h"
#include "sdk/SPayUnderWay.h"
#include "sdk/SRequestCacheManager.h"
#include "sdk/SStatisticsQueue.h"
#include "support/platform/AppHarness.h"

// A queue owned otherwise than by create()'s shared pointer never hears a request end.
static_assert(!std::is_constructible_v<SStatisticsQueue, SStatisticsQueue::Post>,
              "a statistics queue is made through create() only");

TEST(SDKMainThreadDeathTest, AStatisticsEventFromAWorkerEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        auto queue = SStatisticsQueue::create([](const std::string&, const ns::Dictionary&, SStatisticsQueue::Done) {});
        std::thread([&] { queue->submit("gamelevelchange", ns::Dictionary()); }).join();
      },
      "game-service SDK called off the main thread at .*SStatisticsQueue.cpp");
}

// Each of the SDK's main-thread classes ends the process when a worker calls into it, naming the
// class's own source file.
TEST(SDKMainThreadDeathTest, EntryPointsCalledFromAWorkerEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* file;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"SPayOrderHandler.cpp",
       [] { std::make_shared<SPayOrderHandler>(std::nullopt, std::weak_ptr<SPayOrderHandlerDelegate>())->start(); }},
      {"SLoginVerifyHandler.cpp",
       [] { std::make_shared<SLoginVerifyHandler>(std::nullopt, std::weak_ptr<SLoginVerifyHandlerDelegate>())->start(); }},
      {"SBasePluginPlatform.cpp", [] { std::make_shared<SBasePluginPlatform>()->setRoleInfo(std::nullopt); }},
      {"SRequestCacheManager.cpp", [] { std::make_shared<SRequestCacheManager>()->resendAllRequest(); }},
      {"SPayUnderWay.cpp", [] { std::make_shared<SPayUnderWay>(nullptr, nullptr, nullptr)->enterPayCentre(); }},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          ns::RunLoop::setMainThread();
          std::thread(c.call).join();
        },
        std::string("game-service SDK called off the main thread at .*") + c.file)
        << c.file;
  }
}

// Events wait while both slots are held; each slot is free again once its request has ended and
// a second has passed since it was taken, whichever comes last.
TEST(SStatisticsQueueTest, EventsKeepGoingOutAsRequestsEndAndTheirSecondIsUp) {
  testing::AppHarness app;
  std::vector<std::string> sent;
  std::vector<SStatisticsQueue::Done> out;
  auto queue = SStatisticsQueue::create(
      [&](const std::string& label, const ns::Dictionary&, SStatisticsQueue::Done done) {
        sent.push_back(label);
        out.push_back(std::move(done));
      });
  constexpr std::size_t kEvents = 3 * SStatisticsQueue::kMaxInFlight;
  for (std::size_t i = 0; i < kEvents; ++i) queue->submit("kind " + std::to_string(i), ns::Dictionary());
  EXPECT_EQ(sent.size(), SStatisticsQueue::kMaxInFlight);
  std::size_t expected = SStatisticsQueue::kMaxInFlight;
  while (!out.empty()) {
    // Ended at once: the slots stay held until their second is up.
    for (auto& done : std::exchange(out, {})) done();
    app.pump();
    EXPECT_EQ(sent.size(), expected);
    app.advance(SStatisticsQueue::kSlotSeconds / 2);
    EXPECT_EQ(sent.size(), expected);
    app.advance(SStatisticsQueue::kSlotSeconds / 2);
    expected = std::min(expected + SStatisticsQueue::kMaxInFlight, kEvents);
    EXPECT_EQ(sent.size(), expected);
  }
  EXPECT_EQ(sent.size(), kEvents);

  // Past their second, slots are free as soon as their requests end.
  queue->submit("late 1", ns::Dictionary());
  queue->submit("late 2", ns::Dictionary());
  ASSERT_EQ(out.size(), SStatisticsQueue::kMaxInFlight);
  app.advance(2 * SStatisticsQueue::kSlotSeconds);
  for (auto& done : std::exchange(out, {})) done();
  queue->submit("late 3", ns::Dictionary());
  queue->submit("late 4", ns::Dictionary());
  EXPECT_EQ(sent.size(), kEvents + 4);
}
