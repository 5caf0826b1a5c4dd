/*
 * Checks the NSTimerZQAddition helpers on the fixture's fake clock: block timers made by
 * wy_scheduledTimerWithTimeInterval, the timeFired dispatcher that runs a timer's block, and pause
 * and resume, which move a timer's fire date. Pausing pushes the fire date to distantFuture.
 * resume and resumeWithTimeInterval bring it back to now, or to now plus a delay. now() reads the
 * same clock the harness advances, so the tests can compute the fire dates they expect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/Clock.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/ui/NSTimerZQAddition.h"

namespace {

using T = NSTimerZQAddition;

class NSTimerZQAdditionTest : public uctest::UiFixture {
 protected:
  double now() const { return core::Clock::current().now(); }
};

TEST_F(NSTimerZQAdditionTest, BlockTimerFiresWithItselfEveryInterval) {
  auto fired = std::make_shared<std::vector<std::shared_ptr<ns::Timer>>>();
  // The block receives the timer itself, so it can reach its own timer without capturing it.
  auto timer = T::wy_scheduledTimerWithTimeInterval(0.5, true, [fired](const std::shared_ptr<ns::Timer>& t) {
    fired->push_back(t);
  });
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->repeats());
  // 0.4 s is short of the 0.5 s interval, so nothing fires; the next 0.1 s completes it.
  harness->advance(0.4);
  EXPECT_TRUE(fired->empty());
  harness->advance(0.1);
  ASSERT_EQ(fired->size(), 1u);
  EXPECT_EQ(fired->front(), timer);
  harness->advance(0.5);
  harness->advance(0.5);
  // Each 0.5 s step adds one firing, 1 + 1 + 1; after invalidate, 5 more seconds add none.
  EXPECT_EQ(fired->size(), 3u);
  timer->invalidate();
  harness->advance(5);
  EXPECT_EQ(fired->size(), 3u);
}

TEST_F(NSTimerZQAdditionTest, OneShotBlockTimerFiresOnce) {
  int calls = 0;
  auto timer = T::wy_scheduledTimerWithTimeInterval(1, false, [&calls](const std::shared_ptr<ns::Timer>&) { ++calls; });
  // Three seconds span three intervals, yet a non-repeating timer fires only the first and then
  // reports itself invalid.
  harness->advance(3);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(NSTimerZQAdditionTest, TheBlockDoesNotKeepItsMakerAlive) {
  struct Maker {
    int ticks = 0;
  };
  auto maker = std::make_shared<Maker>();
  std::weak_ptr<Maker> weakMaker = maker;
  // Only a weak pointer is captured, so the timer does not keep the maker alive; the lock skips
  // the work once the maker is gone.
  auto timer = T::wy_scheduledTimerWithTimeInterval(0.03, true, [weakMaker](const std::shared_ptr<ns::Timer>&) {
    if (auto m = weakMaker.lock()) ++m->ticks;
  });
  harness->advance(0.03);
  EXPECT_EQ(maker->ticks, 1);
  maker.reset();
  EXPECT_TRUE(weakMaker.expired());
  harness->advance(0.1);  // keeps ticking harmlessly
  EXPECT_TRUE(timer->isValid());
  timer->invalidate();
}

TEST_F(NSTimerZQAdditionTest, TimeFiredCallsTheBlockOfTheUserInfoOnly) {
  int calls = 0;
  auto timer = T::wy_scheduledTimerWithTimeInterval(100, true, [&calls](const std::shared_ptr<ns::Timer>&) { ++calls; });
  // timeFired can be called directly, without advancing the clock, and runs the block the timer
  // carries in its user info.
  T::timeFired(timer);
  EXPECT_EQ(calls, 1);
  // A timer made another way carries no block: nothing happens.
  auto plain = ns::Timer::scheduledTimer(100, true, nullptr);
  T::timeFired(plain);
  // A null timer is accepted as well and does nothing.
  T::timeFired(nullptr);
  EXPECT_EQ(calls, 1);
  timer->invalidate();
  plain->invalidate();
}

TEST_F(NSTimerZQAdditionTest, PauseHoldsTheTimerUntilResumed) {
  int calls = 0;
  auto timer = T::wy_scheduledTimerWithTimeInterval(0.5, true, [&calls](const std::shared_ptr<ns::Timer>&) { ++calls; });
  T::pause(*timer);
  EXPECT_EQ(timer->fireDate(), T::distantFuture());
  harness->advance(60);
  EXPECT_EQ(calls, 0);

  // Resumed now: fires on the next turn of the run loop, then every interval again.
  T::resume(*timer);
  // resume sets the fire date to now, which is already due, so a single pump of the run loop fires
  // it without moving the clock.
  harness->pump();
  EXPECT_EQ(calls, 1);
  harness->advance(0.5);
  EXPECT_EQ(calls, 2);

  T::pause(*timer);
  T::resumeWithTimeInterval(*timer, 2);
  // With a delay the fire date is now + 2: advancing 1.9 s is not enough, and the last 0.1 s fires
  // it.
  EXPECT_DOUBLE_EQ(timer->fireDate(), now() + 2);
  harness->advance(1.9);
  EXPECT_EQ(calls, 2);
  harness->advance(0.1);
  EXPECT_EQ(calls, 3);
  timer->invalidate();
}

TEST_F(NSTimerZQAdditionTest, InvalidTimersAreLeftAlone) {
  auto timer = T::wy_scheduledTimerWithTimeInterval(1, true, [](const std::shared_ptr<ns::Timer>&) {});
  const double fireDate = timer->fireDate();
  timer->invalidate();
  // Once the timer is invalidated, pause, resume and resumeWithTimeInterval all leave its fire
  // date as it was.
  T::pause(*timer);
  EXPECT_EQ(timer->fireDate(), fireDate);
  T::resume(*timer);
  EXPECT_EQ(timer->fireDate(), fireDate);
  T::resumeWithTimeInterval(*timer, 5);
  EXPECT_EQ(timer->fireDate(), fireDate);
}

}  // namespace
