#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/automation/UiActions.h"
#include "platform/core/Format.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/ui/JKCountDownButton.h"

namespace {

class JKCountDownButtonTest : public uctest::UiFixture {
 protected:
  // A repeating timer skips the ticks a jump of the clock passes over, so time goes second by second.
  void seconds(int n) {
    // n whole seconds give n ticks, so after a start at 30, seconds(5) leaves second() at 25.
    for (int i = 0; i < n; ++i) harness->advance(1);
  }
  void SetUp() override {
    UiFixture::SetUp();
    button = std::make_shared<JKCountDownButton>(cg::Rect(0, 0, 100, 40));
    // Starting does not replace this title, so the tests can tell whether the first tick has
    // happened yet.
    button->setTitle("获取验证码", ui::ControlStateNormal);
  }
  std::string title() const { return button->titleForState(ui::ControlStateNormal).value_or("<none>"); }

  std::shared_ptr<JKCountDownButton> button;
};

TEST_F(JKCountDownButtonTest, WithoutHandlersCountsInSecondsThenOffersAnotherCode) {
  button->startWithSecond(3);
  EXPECT_EQ(button->second(), 3);
  EXPECT_EQ(button->totalSecond(), 3);
  EXPECT_EQ(title(), "获取验证码");
  // 0.999 s is just short of the first tick, so the count still holds its start value; the next
  // 0.001 s crosses the one-second mark.
  harness->advance(0.999);
  EXPECT_EQ(button->second(), 3);
  harness->advance(0.001);
  EXPECT_EQ(title(), "2秒");
  harness->advance(1);
  EXPECT_EQ(title(), "1秒");
  EXPECT_EQ(button->second(), 1);
  harness->advance(1);
  EXPECT_EQ(title(), "重新获取");
  // At zero the count resets to the total (3) instead of staying at 0, and the timer is
  // invalidated, so the 10 s that follow leave the title alone.
  EXPECT_EQ(button->second(), 3);
  EXPECT_FALSE(button->timer()->isValid());
  harness->advance(10);
  EXPECT_EQ(title(), "重新获取");
}

TEST_F(JKCountDownButtonTest, HandlersTitleEveryTickAndTheEnd) {
  auto changes = std::make_shared<std::vector<int32_t>>();
  auto finishes = std::make_shared<std::vector<int32_t>>();
  std::weak_ptr<JKCountDownButton> weakButton = button;
  // The handler gets the button as a shared pointer; the weak capture lets the test compare it
  // without the closure owning the button.
  button->didChange([changes, weakButton](const std::shared_ptr<JKCountDownButton>& b, int32_t second) {
    EXPECT_EQ(b, weakButton.lock());
    changes->push_back(second);
    return ns::format("剩余%d秒", second);
  });
  button->didFinished([finishes](const std::shared_ptr<JKCountDownButton>& b, int32_t second) {
    finishes->push_back(second);
    // Only this handler re-enables the button, so it stays disabled for the whole count until the
    // last tick.
    b->setEnabled(true);
    return std::string("重新获取");
  });
  button->setEnabled(false);
  button->startWithSecond(30);
  harness->advance(1);
  EXPECT_EQ(title(), "剩余29秒");
  seconds(28);
  EXPECT_EQ(title(), "剩余1秒");
  EXPECT_TRUE(finishes->empty());
  EXPECT_FALSE(button->isEnabled());
  harness->advance(1);  // 30 s after the start
  EXPECT_EQ(title(), "重新获取");
  EXPECT_TRUE(button->isEnabled());
  // A 30-second count makes 29 change calls, for 29 down to 1; the 30th tick goes to didFinished,
  // which receives the total 30 rather than 0.
  ASSERT_EQ(changes->size(), 29u);
  EXPECT_EQ(changes->front(), 29);
  EXPECT_EQ(changes->back(), 1);
  EXPECT_EQ(*finishes, std::vector<int32_t>{30});
}

TEST_F(JKCountDownButtonTest, StopEndsARunningCountOnceAndOnlyThen) {
  int finishes = 0;
  button->didFinished([&finishes](const std::shared_ptr<JKCountDownButton>&, int32_t second) {
    ++finishes;
    return ns::format("again after %d", second);
  });
  // Before any start: nothing at all.
  button->stop();
  EXPECT_EQ(title(), "获取验证码");
  EXPECT_EQ(finishes, 0);

  button->startWithSecond(30);
  seconds(5);
  EXPECT_EQ(button->second(), 25);
  // stop() mid-count calls didFinished at once with the total (30, not the 25 remaining) and
  // resets second() to 30.
  button->stop();
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(title(), "again after 30");
  EXPECT_EQ(button->second(), 30);
  // The timer stays, invalid: a second stop and later time change nothing.
  ASSERT_NE(button->timer(), nullptr);
  EXPECT_FALSE(button->timer()->isValid());
  button->stop();
  seconds(40);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(button->second(), 30);
}

TEST_F(JKCountDownButtonTest, StartingAgainRestartsWithOneTimer) {
  button->startWithSecond(10);
  seconds(3);
  auto first = button->timer();
  // A second start invalidates the running timer before it schedules its own, so the old 10-second
  // count can no longer tick.
  button->startWithSecond(5);
  EXPECT_FALSE(first->isValid());
  harness->advance(1);
  EXPECT_EQ(button->second(), 4);
  EXPECT_EQ(title(), "4秒");
  seconds(4);
  EXPECT_EQ(title(), "重新获取");
  // After 1 + 4 = 5 ticks the new 5-second count finishes and resets to its own total of 5, not
  // the earlier 10.
  EXPECT_EQ(button->second(), 5);
}

TEST_F(JKCountDownButtonTest, CountsAgainAfterAFinishedCount) {
  button->startWithSecond(2);
  seconds(2);
  ASSERT_EQ(title(), "重新获取");
  // The finished count leaves an invalid timer behind; starting again still schedules a fresh one,
  // as 5 ticks bringing 30 down to 25 show.
  button->startWithSecond(30);
  seconds(5);
  EXPECT_EQ(button->second(), 25);
  EXPECT_EQ(title(), "25秒");
}

TEST_F(JKCountDownButtonTest, TouchHandlerHearsTapsWithTheButtonAndItsTag) {
  // The button has to sit in a shown window for automation::tap to reach it.
  auto window = showWindow();
  window->addSubview(button);
  button->setTag(42);
  std::vector<long> tags;
  // The handler receives the button itself and its tag, 42 here.
  button->addToucheHandler([&tags, this](const std::shared_ptr<JKCountDownButton>& b, long tag) {
    EXPECT_EQ(b, button);
    tags.push_back(tag);
  });
  ASSERT_TRUE(automation::tap(button));
  EXPECT_EQ(tags, std::vector<long>{42});
  // A new handler replaces the old one; a tap still calls once.
  std::vector<long> second;
  button->addToucheHandler([&second](const std::shared_ptr<JKCountDownButton>&, long tag) { second.push_back(tag); });
  ASSERT_TRUE(automation::tap(button));
  EXPECT_EQ(tags.size(), 1u);
  EXPECT_EQ(second, std::vector<long>{42});
}

TEST_F(JKCountDownButtonTest, ADroppedButtonEndsItsTimer) {
  button->startWithSecond(30);
  std::weak_ptr<ns::Timer> timer = button->timer();
  std::weak_ptr<JKCountDownButton> weakButton = button;
  // Releasing the test's only strong reference must free the button, so the running timer is not
  // what keeps it alive.
  button.reset();
  EXPECT_TRUE(weakButton.expired());
  harness->advance(2);
  auto t = timer.lock();
  // Either the timer is gone as well, or it is still there but invalid; in both cases no tick
  // reaches a freed button.
  EXPECT_TRUE(!t || !t->isValid());
}

}  // namespace
