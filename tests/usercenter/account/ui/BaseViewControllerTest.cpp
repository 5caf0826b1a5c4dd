/*
 * Tests the shared screen base, its navigation wrapper and the web progress line, each driven
 * through a harness that shows windows and advances a test clock. The first fixture wraps a
 * ZQBaseVC or a subclass with present, then acts on it through back-button actions, typed text,
 * taps and pushes. It checks frames, fonts, the presented controller and which screen's rotation
 * answers the navigation gives. The second fixture starts and finishes loads on ZQWebProgressLayer
 * and steps the clock to follow the line's growth, its jump to full, its standing point and how
 * long its timer keeps it alive.
 */
#include <gtest/gtest.h>

#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMetrics.h"
#include "support/ui/BackButton.h"
#include "usercenter/account/UiFixture.h"
#include "usercenter/account/ui/ZQBaseNav.h"
#include "usercenter/account/ui/ZQBaseVC.h"
#include "usercenter/account/ui/ZQWebProgressLayer.h"

namespace {

// A screen that answers rotation questions of its own.
class LandscapeScreen : public ZQBaseVC {
 public:
  // Each of the three rotation answers differs from what a plain ZQBaseVC gives, so the navigation
  // test can tell whether the navigation asks its top screen.
  bool shouldAutorotate() const override { return false; }
  ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return ui::InterfaceOrientationMaskLandscape;
  }
  ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
    return ui::InterfaceOrientation::LandscapeRight;
  }
};

class BaseViewControllerTest : public uctest::UiFixture {
 protected:
  // Presents a ZQBaseNav with `root` over a shown full-screen window.
  std::shared_ptr<ZQBaseNav> present(const std::shared_ptr<ZQBaseVC>& root) {
    // The window is kept in the fixture so tests can ask its root for the presented controller,
    // and one second of clock lets the unanimated presentation settle before the caller looks at
    // the navigation.
    window = showWindow();
    auto nav = ZQBaseNav::withRootViewController(root);
    window->rootViewController()->presentViewController(nav, false);
    harness->advance(1);
    return nav;
  }
  // The back button inside a screen's left bar item.
  static std::shared_ptr<ui::Button> backButton(const std::shared_ptr<ZQBaseVC>& screen) {
    // Returns null when the left item holds no button; the root-screen test relies on this after
    // closing.
    return testing::backButton(screen);
  }
  std::shared_ptr<ui::Window> window;
};

TEST_F(BaseViewControllerTest, BackOnTheRootScreenClosesTheWholeNavigation) {
  auto screen = std::make_shared<ZQBaseVC>();
  auto nav = present(screen);
  ASSERT_EQ(window->rootViewController()->presentedViewController(), nav);
  // A bar title is set first so the tagged view is on the bar and its removal on touch can be
  // checked.
  screen->SetBarTitleViewWithTitle("登录", nullptr);
  harness->pump();
  ASSERT_NE(nav->navigationBar()->viewWithTag(ZQBaseVC::kBarTitleViewTag), nullptr);

  auto back = backButton(screen);
  ASSERT_NE(back, nullptr);
  // The button is 30x25 at (0, 2) inside a 70x30 container.
  EXPECT_EQ(back->frame(), (cg::Rect{{0, 2}, {30, 25}}));
  EXPECT_EQ(back->superview()->bounds().size, (cg::Size{70, 30}));
  back->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  // The title view is already gone right after the touch, before any clock runs; the dismissal
  // itself completes only after the advance below.
  EXPECT_EQ(nav->navigationBar()->viewWithTag(ZQBaseVC::kBarTitleViewTag), nullptr);
  harness->advance(1);

  EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
  // The back button is gone: the left item shows an empty view.
  EXPECT_EQ(backButton(screen), nullptr);
}

TEST_F(BaseViewControllerTest, BackOnALaterScreenPopsIt) {
  auto first = std::make_shared<ZQBaseVC>();
  auto nav = present(first);
  auto second = std::make_shared<ZQBaseVC>();
  // Pushing without animation still needs the clock advanced before the stack shows two screens.
  nav->pushViewController(second, false);
  harness->advance(1);
  ASSERT_EQ(nav->viewControllers().size(), 2u);

  // On a pushed screen, back pops just that screen and the navigation stays presented.
  backButton(second)->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  harness->advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->topViewController(), first);
  EXPECT_EQ(window->rootViewController()->presentedViewController(), nav);
}

TEST_F(BaseViewControllerTest, TitleLabelExistsOnlyOnceTheScreenAppears) {
  auto screen = std::make_shared<ZQBaseVC>();
  screen->setTitle("早到");
  // A title set before the screen appears makes no title view; the label is made on presentation
  // and a later setTitle writes into that same label.
  EXPECT_EQ(screen->navigationItem()->titleView(), nullptr);

  present(screen);
  auto label = screen->titlelable();
  ASSERT_NE(label, nullptr);
  screen->setTitle("账号登录");
  EXPECT_EQ(screen->navigationItem()->titleView(), label);
  EXPECT_EQ(label->text(), "账号登录");
  // The label is 95x30, whatever the title's length.
  EXPECT_EQ(label->frame(), (cg::Rect{{0, 0}, {95, 30}}));
  EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
  EXPECT_TRUE(label->font()->isBold());
  EXPECT_EQ(label->font()->pointSize(), 20);
  EXPECT_FALSE(screen->automaticallyAdjustsScrollViewInsets());
}

TEST_F(BaseViewControllerTest, BarTitleWithImageIsCentredOnTheBar) {
  auto screen = std::make_shared<ZQBaseVC>();
  auto nav = present(screen);
  screen->SetBarTitleViewWithTitle("实名认证", nullptr);
  auto container = screen->navigationItem()->titleView();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->tag(), ZQBaseVC::kBarTitleViewTag);
  // The width 120 is a 20-point image, a 5-point gap and the 95-point label: the label starts at x
  // 25, and the image centre (10, 15) puts the 20x20 image at the left, centred in the 30-point
  // height.
  EXPECT_EQ(container->bounds().size, (cg::Size{120, 30}));
  const cg::Rect bar = nav->navigationBar()->frame();
  // The container centre is the bar's centre in the bar's own coordinates.
  EXPECT_EQ(container->center(), (cg::Point{bar.size.width / 2, bar.size.height / 2}));

  auto label = automation::findView<ui::Label>(container);
  auto image = automation::findView<ui::ImageView>(container);
  ASSERT_NE(label, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(label->text(), "实名认证");
  EXPECT_EQ(label->frame(), (cg::Rect{{25, 0}, {95, 30}}));
  EXPECT_EQ(image->bounds().size, (cg::Size{20, 20}));
  EXPECT_EQ(image->center(), (cg::Point{10, 15}));
}

TEST_F(BaseViewControllerTest, ReturnClosesTheKeyboardAndInsertsNothingATapOutsideEndsEditing) {
  auto screen = std::make_shared<ZQBaseVC>();
  present(screen);
  auto field = std::make_shared<ui::TextField>(cg::Rect{{20, 100}, {200, 40}});
  field->setDelegate(screen);
  screen->view()->addSubview(field);

  ASSERT_TRUE(automation::typeText(field, "ab"));
  ASSERT_TRUE(field->isFirstResponder());
  // The screen's answer to a replacement of exactly a line break.
  EXPECT_FALSE(screen->textField(field, {2, 0}, "\n"));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_TRUE(screen->textField(field, {2, 0}, "\n\n"));
  EXPECT_TRUE(screen->textFieldShouldBeginEditing(field));
  EXPECT_EQ(field->text(), "ab");

  ASSERT_TRUE(automation::typeText(field, "c"));
  ASSERT_TRUE(field->isFirstResponder());
  // The point (150, 400) lies outside the field's frame, which spans x 20 to 220 and y 100 to 140;
  // the field resigns but keeps its typed text.
  ASSERT_TRUE(automation::tapAt(screen->view(), {150, 400}));
  harness->pump();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(field->text(), "abc");
}

TEST_F(BaseViewControllerTest, NavigationHasAWhiteBarBlackItemTitlesAndTheTopScreensRotation) {
  auto nav = present(std::make_shared<LandscapeScreen>());
  EXPECT_TRUE(nav->navigationBar()->tintColor()->isEqual(*ui::Color::whiteColor()));
  // The black comes from the global bar button item appearance, not from this navigation instance.
  auto attributes = ui::BarButtonItem::appearance()->titleTextAttributesForState(ui::ControlStateNormal);
  auto color = attributes.objectForKey(ui::NSForegroundColorAttributeName).as<ui::Color>();
  ASSERT_NE(color, nullptr);
  EXPECT_TRUE(color->isEqual(*ui::Color::blackColor()));

  // With LandscapeScreen on top the navigation returns its three answers; after a plain ZQBaseVC
  // is pushed, shouldAutorotate turns true.
  EXPECT_FALSE(nav->shouldAutorotate());
  EXPECT_EQ(nav->supportedInterfaceOrientations(), ui::InterfaceOrientationMaskLandscape);
  EXPECT_EQ(nav->preferredInterfaceOrientationForPresentation(), ui::InterfaceOrientation::LandscapeRight);

  nav->pushViewController(std::make_shared<ZQBaseVC>(), false);
  EXPECT_TRUE(nav->shouldAutorotate());
}

}  // namespace

namespace {

class WebProgressLayerTest : public uctest::UiFixture {
 protected:
  // Moves the clock in timer-sized steps, so every step of the line runs.
  void run(double seconds) {
    // The 1e-9 keeps rounding in the summed 0.01 steps from adding one extra step, for example
    // fifty steps for half a second landing just under 0.5.
    for (double t = 0; t < seconds - 1e-9; t += 0.01) harness->advance(0.01);
  }
};

TEST_F(WebProgressLayerTest, StartsPausedAtZeroWithAnOrangeTwoPointLine) {
  auto progress = ZQWebProgressLayer::layerWithFrame({{0, 64}, {320, 2}});
  // The anchor at x 0 makes the stroke grow from the left edge, and the frame still equals the one
  // passed in.
  EXPECT_EQ(progress->anchorPoint(), (cg::Point{0, 0.5}));
  EXPECT_EQ(progress->frame(), (cg::Rect{{0, 64}, {320, 2}}));
  EXPECT_EQ(progress->lineWidth, 2);
  ASSERT_TRUE(progress->strokeColor.has_value());
  EXPECT_EQ(*progress->strokeColor, cg::Color::rgb(1.0, 127.0 / 255.0, 0, 1));
  // Without startLoad the clock moves nothing and strokeEnd stays 0.
  run(0.5);
  EXPECT_EQ(progress->strokeEnd, 0);
}

TEST_F(WebProgressLayerTest, APageFinishingEarlyJumpsToFullAndGoesAQuarterSecondLater) {
  auto host = ca::Layer::layer();
  auto progress = ZQWebProgressLayer::layer();
  host->addSublayer(progress);
  progress->startLoad();
  run(0.6);  // about 20 steps
  // About 20 steps of 0.01 give 0.20; the tolerance allows one step either way.
  EXPECT_NEAR(progress->strokeEnd, 0.20, 0.021);
  EXPECT_EQ(progress->plusWidth(), 0.01);

  // finishedLoad sets strokeEnd to 1 and drops the timer at once, and the clock steps below
  // bracket the quarter-second delay before the layer is removed and hidden.
  progress->finishedLoad();
  EXPECT_EQ(progress->strokeEnd, 1.0);
  EXPECT_EQ(progress->timer(), nullptr);
  harness->advance(0.2);
  EXPECT_EQ(progress->superlayer(), host);
  harness->advance(0.1);
  EXPECT_EQ(progress->superlayer(), nullptr);
  EXPECT_TRUE(progress->isHidden());
}

TEST_F(WebProgressLayerTest, APageThatNeverFinishesStandsAt97PerCent) {
  auto progress = ZQWebProgressLayer::layer();
  progress->startLoad();
  // Eighty steps of 0.01 reach 0.80 and the 81st passes it, after which each step adds only 0.001.
  run(2.6);  // past 0.8 after 81 steps
  EXPECT_GT(progress->strokeEnd, 0.8);
  EXPECT_LT(progress->strokeEnd, 0.83);
  EXPECT_EQ(progress->plusWidth(), 0.001);
  // At 0.001 per step the line reaches 0.97 and stops there: a further second changes nothing.
  run(6.0);
  const double standing = progress->strokeEnd;
  EXPECT_GE(standing, 0.97);
  EXPECT_LT(standing, 0.972);
  run(1.0);
  EXPECT_EQ(progress->strokeEnd, standing);
}

TEST_F(WebProgressLayerTest, TheTimerDoesNotKeepTheLayerAlive) {
  auto progress = ZQWebProgressLayer::layer();
  progress->startLoad();
  auto timer = progress->timer();
  std::weak_ptr<ZQWebProgressLayer> weak = progress;
  // Dropping the only outside pointer frees the layer even with its timer scheduled, and freeing
  // it invalidates the timer; running the clock afterwards fires nothing into the freed layer.
  progress.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(timer->isValid());
  run(0.1);
}

}  // namespace
