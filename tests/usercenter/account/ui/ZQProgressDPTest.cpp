/*
 * Checks ZQProgressDP, a loading view made of a layer that repeats one dot nine times around a
 * ring, plus an optional title label and a timer that cycles dots after the title. create builds
 * the ring without animating it. show adds an endless shrinking animation to the dot.
 * showWithTitle also adds the label and starts a timer that ticks every 0.2 s. dismiss removes all
 * of these and drops the timer. labels() finds the Label subviews, so a test can confirm none
 * remain after dismissal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/automation/UiQuery.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Font.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/ui/ZQProgressDP.h"

namespace {

class ZQProgressDPTest : public uctest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    dots = ZQProgressDP::create({0, 0, 144, 85});
  }
  std::vector<std::shared_ptr<ui::Label>> labels() const { return automation::findViews<ui::Label>(dots); }

  std::shared_ptr<ZQProgressDP> dots;
};

TEST_F(ZQProgressDPTest, BuildsARingOfNineShrunkenGreyDots) {
  auto ring = dots->replayer();
  auto dot = dots->dotLayer();
  ASSERT_NE(ring, nullptr);
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(ring->superlayer(), dots->layer());
  EXPECT_EQ(ring->frame(), dots->bounds());
  EXPECT_EQ(ring->instanceCount, 9);
  // The delay spreads one 0.7 s shrink cycle across the nine copies, 0.7 / 9 apart.
  EXPECT_DOUBLE_EQ(ring->instanceDelay, 0.7 / 9);
  // 40 degrees about z between neighbours.
  const double angle = std::atan2(ring->instanceTransform.m12, ring->instanceTransform.m11);
  EXPECT_NEAR(angle, 2 * std::numbers::pi / 9, 1e-12);
  ASSERT_EQ(ring->sublayers().size(), 1u);
  EXPECT_EQ(ring->sublayers()[0], dot);

  EXPECT_EQ(dot->bounds().size, (cg::Size{13, 13}));
  // A radius of half the 13-point side makes each dot a circle.
  EXPECT_EQ(dot->cornerRadius(), 6.5);
  EXPECT_TRUE(dot->masksToBounds());
  ASSERT_TRUE(dot->backgroundColor().has_value());
  EXPECT_EQ(*dot->backgroundColor(), cg::Color::gray(0.5, 1));
  EXPECT_EQ(dot->position(), (cg::Point{72, 10}));
  // At scale 0 the dots stay invisible until show starts the animation.
  EXPECT_EQ(dot->transform(), ca::Transform3D::makeScale(0, 0, 0));
  // Built, not started.
  EXPECT_TRUE(dot->animationKeys().empty());
  EXPECT_EQ(dots->timer(), nullptr);
}

TEST_F(ZQProgressDPTest, ShowStartsEveryDotShrinkingForEver) {
  dots->show();
  auto dot = dots->dotLayer();
  ASSERT_EQ(dot->animationKeys().size(), 1u);
  auto shrink = std::dynamic_pointer_cast<ca::BasicAnimation>(dot->animationForKey(dot->animationKeys()[0]));
  ASSERT_NE(shrink, nullptr);
  EXPECT_EQ(shrink->keyPath, "transform.scale");
  EXPECT_EQ(shrink->fromValue.number()->doubleValue(), 1);
  EXPECT_EQ(shrink->toValue.number()->doubleValue(), 0);
  EXPECT_EQ(shrink->duration, 0.7);
  // The infinite repeat count is why the animation is still present after 60 s.
  EXPECT_TRUE(std::isinf(shrink->repeatCount));
  EXPECT_EQ(shrink->timingFunction, ca::kCAMediaTimingFunctionEaseInEaseOut);
  harness->advance(60);
  EXPECT_NE(dot->animationForKey(dot->animationKeys()[0]), nullptr);
}

TEST_F(ZQProgressDPTest, TitleCyclesThreeTwoOneDotsEveryFifthOfASecond) {
  dots->showWithTitle("正在登陆");
  EXPECT_EQ(dots->title(), "正在登陆");
  auto label = dots->label();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->superview(), dots);
  EXPECT_EQ(label->font()->pointSize(), 15);
  EXPECT_TRUE(label->textColor()->isEqual(*ui::Color::colorWithWhite(0.5, 1)));
  // Below the ring, centred on it.
  EXPECT_DOUBLE_EQ(label->frame().origin.y, 85 + 8);
  // 72 is the centre of the 144-point width.
  EXPECT_DOUBLE_EQ(label->center().x, 72);
  EXPECT_GT(label->frame().size.width, 0);
  EXPECT_FALSE(dots->dotLayer()->animationKeys().empty());

  // The first reading, taken before any tick, already shows three dots.
  std::vector<std::string> seen{label->text()};
  for (int i = 0; i < 7; ++i) {
    harness->advance(0.2);
    seen.push_back(label->text());
  }
  // The title starts at three dots and the first tick keeps three; after that each tick steps to
  // 2, 1, then 3 and repeats.
  EXPECT_EQ(seen, (std::vector<std::string>{"正在登陆...", "正在登陆...", "正在登陆..", "正在登陆.", "正在登陆...",
                                            "正在登陆..", "正在登陆.", "正在登陆..."}));
}

TEST_F(ZQProgressDPTest, TitleTickLeavesForeignTagsAlone) {
  dots->showWithTitle("正在注册");
  dots->label()->setTag(7);
  // Calling changeLable directly runs one tick; the text still updates, and the tag stays at 7.
  dots->changeLable();
  EXPECT_EQ(dots->label()->text(), "正在注册...");
  EXPECT_EQ(dots->label()->tag(), 7);
}

TEST_F(ZQProgressDPTest, DismissRemovesDotsTitleAndTick) {
  dots->showWithTitle("正在登陆");
  auto timer = dots->timer();
  auto dot = dots->dotLayer();
  ASSERT_NE(timer, nullptr);
  dots->dismiss();
  // The view held the ring only through its layer.
  EXPECT_EQ(dots->replayer(), nullptr);
  EXPECT_TRUE(dot->animationKeys().empty());
  EXPECT_TRUE(labels().empty());
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(dots->timer(), nullptr);
  harness->advance(1);
  EXPECT_TRUE(labels().empty());
  // Dismissing twice, or showing after dismissal, is harmless.
  dots->dismiss();
  dots->show();
}

TEST_F(ZQProgressDPTest, ASecondTitleReplacesTheFirst) {
  dots->showWithTitle("正在登陆");
  auto firstTimer = dots->timer();
  harness->advance(0.2);
  dots->showWithTitle("正在注册");
  // A second showWithTitle invalidates the first timer and keeps a single label.
  EXPECT_FALSE(firstTimer->isValid());
  ASSERT_EQ(labels().size(), 1u);
  harness->advance(0.2);
  // The new title starts its own cycle: the first tick shows three dots and the next shows two.
  EXPECT_EQ(dots->label()->text(), "正在注册...");
  harness->advance(0.2);
  EXPECT_EQ(dots->label()->text(), "正在注册..");
}

TEST_F(ZQProgressDPTest, ADroppedViewEndsItsTick) {
  dots->showWithTitle("正在登陆");
  std::weak_ptr<ns::Timer> timer = dots->timer();
  dots.reset();
  harness->advance(0.4);
  auto t = timer.lock();
  // Either the timer is freed or it is left invalid, so no tick reaches the dropped view.
  EXPECT_TRUE(!t || !t->isValid());
}

}  // namespace
