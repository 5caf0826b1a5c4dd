// The floating control: creation and its glide, drags through the touch path, the half-hide,
// themes, the tap that opens the panel, the facade's operations and the countdown.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "AccTouchFixture.h"
#include "accelerator/FloatingControl.h"
#include "accelerator/acc.h"
#include "accelerator/touch/AccController.h"
#include "accelerator/touch/AccTouchControl.h"
#include "platform/automation/UiActions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TouchSynthesizer.h"

using accelerator::AccTouch;

namespace {

// The centre an animation block moved the view to, from the newest block that moved it.
ui::ViewAnimationRecordRef lastMove(const ui::ViewRef& view) {
  auto records = ui::View::recordedAnimations();
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    for (auto& change : (*it)->changes)
      if (change.view.lock() == view && change.key == "center") return *it;
  return nullptr;
}

std::vector<std::shared_ptr<AccTouch>> controlsOnScreen() {
  std::vector<std::shared_ptr<AccTouch>> out;
  for (auto& w : ui::Application::sharedApplication()->windows())
    if (auto touch = std::dynamic_pointer_cast<AccTouch>(w); touch && !touch->isHidden()) out.push_back(touch);
  return out;
}

void expectColour(const ui::ColorRef& colour, double r, double g, double b, double a = 1) {
  ASSERT_TRUE(colour);
  double cr, cg, cb, ca;
  colour->getRed(&cr, &cg, &cb, &ca);
  EXPECT_NEAR(cr * 255, r, 1e-6);
  EXPECT_NEAR(cg * 255, g, 1e-6);
  EXPECT_NEAR(cb * 255, b, 1e-6);
  EXPECT_NEAR(ca, a, 1e-6);
}

// The glide, the three seconds at rest and the slide away, each ending on the manual clock.
void settle(testing::AppHarness& app) {
  app.advance(0.2);
  app.advance(3);
  app.advance(0.5);
}

class AccTouchTest : public acctest::AccTouchFixture {};

}  // namespace

TEST_F(AccTouchTest, ACreatedControlGlidesToTheLeftEdgeAndSlidesHalfAwayThreeSecondsLater) {
  ui::View::clearRecordedAnimations();
  game->setWindowLevel(5);
  auto touch = AccTouch::getInstance();
  ASSERT_TRUE(touch);
  EXPECT_EQ(AccTouch::getInstance(), touch);  // one shared control
  EXPECT_FALSE(touch->isHidden());
  EXPECT_EQ(touch->bounds().size, (cg::Size{50, 50}));
  EXPECT_EQ(touch->windowLevel(), 5);  // the key window's, the game's
  EXPECT_EQ(touch->layer()->cornerRadius(), 25);
  EXPECT_TRUE(touch->clipsToBounds());
  EXPECT_EQ(touch->theme(), 0u);
  expectColour(touch->backgroundColor(), 73, 155, 248);
  ASSERT_TRUE(touch->imageView());
  EXPECT_EQ(touch->imageView()->frame(), cg::Rect(10, 10, 30, 30));
  ASSERT_TRUE(touch->imageView()->image());
  EXPECT_EQ(touch->imageView()->image()->size(), (cg::Size{69, 69}));
  // The floating window is never the key window.
  EXPECT_EQ(ui::Application::sharedApplication()->keyWindow(), game);

  // Let go at (0, H/3): it rests on the left edge.
  const double third = 667.0 / 3;
  auto glide = lastMove(touch);
  ASSERT_TRUE(glide);
  EXPECT_EQ(glide->duration, 0.2);
  EXPECT_EQ(touch->center().x, 25);
  EXPECT_NEAR(touch->center().y, third, 1e-9);
  EXPECT_EQ(touch->alpha(), 1);
  EXPECT_FALSE(touch->timer());  // the hide is armed when the glide ends
  app->advance(0.2);
  ASSERT_TRUE(touch->timer());
  app->advance(2.9);
  EXPECT_EQ(touch->center().x, 25);
  app->advance(0.1);
  auto hide = lastMove(touch);
  ASSERT_NE(hide, glide);
  EXPECT_EQ(hide->duration, 0.5);
  EXPECT_EQ(touch->center().x, 0);
  EXPECT_NEAR(touch->center().y, third, 1e-4);  // the hide point travels as 32-bit floats
  EXPECT_EQ(touch->alpha(), 1);                 // half off the screen, still opaque
  app->advance(0.5);
  EXPECT_FALSE(touch->timer());

  // A control without an icon shows an empty icon view.
  auto bare = AccTouch::initWithFrameImg(cg::Rect(0, 100, 50, 50), nullptr);
  EXPECT_FALSE(bare->imageView()->image());
  bare->setHidden(true);
}

TEST_F(AccTouchTest, TheControlFollowsTheFingerAndSnapsWhereItLifts) {
  auto touch = control();
  settle(*app);  // half hidden at the left edge
  ASSERT_EQ(touch->center().x, 0);

  // Down on its visible half, then moving: the control follows the finger.
  cg::Point start{12, touch->center().y};
  auto finger = ui::TouchSynthesizer::begin(start);
  ASSERT_TRUE(finger);
  for (int i = 1; i <= 10; ++i) ui::TouchSynthesizer::move(finger, {12 + 8.8 * i, start.y + (300 - start.y) * i / 10});
  EXPECT_EQ(touch->center(), (cg::Point{100, 300}));
  ui::TouchSynthesizer::end(finger);
  EXPECT_EQ(touch->center(), (cg::Point{25, 300}));
  EXPECT_FALSE(touch->panelWindow());  // a drag is no tap
  settle(*app);
  EXPECT_EQ(touch->center(), (cg::Point{0, 300}));

  // A drag that the system cancels leaves the control where it was, with no hide to come.
  finger = ui::TouchSynthesizer::begin({10, 300});
  ASSERT_TRUE(finger);
  for (int i = 1; i <= 10; ++i) ui::TouchSynthesizer::move(finger, {10.0 + 19 * i, 300.0 + 10 * i});
  ui::TouchSynthesizer::cancel(finger);
  EXPECT_EQ(touch->center(), (cg::Point{200, 400}));
  EXPECT_FALSE(touch->timer());
  app->advance(10);
  EXPECT_EQ(touch->center(), (cg::Point{200, 400}));
}

TEST(AccTouchNotched, ATurnedNotchedPhoneKeepsTheControlClearOfTheHousing) {
  testing::AppHarness app(acctest::phone(812, 375));
  ui::Application::resetForTesting();
  AccTouch::resetForTesting();
  auto game = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  game->makeKeyAndVisible();
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
  auto touch = AccTouch::getInstance();
  EXPECT_EQ(touch->center(), (cg::Point{69, 125}));
  settle(app);
  EXPECT_EQ(touch->center(), (cg::Point{44, 125}));
  EXPECT_TRUE(automation::dragScreen({60, 125}, {790, 200}));
  EXPECT_EQ(touch->center(), (cg::Point{787, 200}));  // the right edge of a landscape-right phone has no housing
  AccTouch::resetForTesting();
  game.reset();
  app.pump();
  ui::Application::resetForTesting();
}

TEST_F(AccTouchTest, ThemesColourTheControlAndAreAnnounced) {
  auto touch = control();
  int announced = 0;
  auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
      accelerator::kAccThemeChangeNotification, nullptr, nullptr, [&](const ns::Notification& n) {
        EXPECT_FALSE(n.object);
        ++announced;
      });
  struct Case {
    std::uint64_t theme;
    double r, g, b;
  };
  for (const Case& c : {Case{1, 0, 175, 102}, Case{2, 255, 192, 0}, Case{3, 255, 146, 50}, Case{0, 73, 155, 248},
                        Case{7, 255, 127.5, 0}}) {
    SCOPED_TRACE(c.theme);
    touch->setTheme(c.theme);
    EXPECT_EQ(touch->theme(), c.theme);
    expectColour(touch->backgroundColor(), c.r, c.g, c.b);
    expectColour(touch->theme_color(), c.r, c.g, c.b);
  }
  EXPECT_EQ(announced, 5);
  // The facade passes 0-3 only.
  accelerator::acc::acc_setTheme(4);
  EXPECT_EQ(touch->theme(), 7u);
  accelerator::acc::acc_setTheme(1);
  EXPECT_EQ(touch->theme(), 1u);
  ns::NotificationCenter::defaultCenter().removeObserver(token.get());
}

TEST_F(AccTouchTest, ATapBringsTheControlBackAndOpensThePanelOverTheScreen) {
  auto touch = control();
  settle(*app);
  ASSERT_EQ(touch->center().x, 0);
  ASSERT_TRUE(automation::tapScreen({12, touch->center().y}));
  EXPECT_EQ(touch->center().x, 25);  // back at rest, the hide armed again
  app->advance(0.2);
  EXPECT_TRUE(touch->timer());

  auto panel = touch->panelWindow();
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->isHidden());
  EXPECT_EQ(panel->bounds(), ui::Screen::mainScreen()->bounds());
  EXPECT_EQ(panel->windowLevel(), touch->windowLevel());
  EXPECT_FALSE(panel->isKeyWindow());
  double white = -1, alpha = -1;
  ASSERT_TRUE(panel->backgroundColor()->getWhite(&white, &alpha));
  EXPECT_EQ(white, 0);
  EXPECT_DOUBLE_EQ(alpha, 0.3);
  auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(panel->rootViewController());
  ASSERT_TRUE(navigation);
  EXPECT_TRUE(navigation->isNavigationBarHidden());
  EXPECT_TRUE(std::dynamic_pointer_cast<accelerator::AccController>(navigation->topViewController()));
  // The full-screen panel is the key window while it is open, and it covers the control.
  EXPECT_EQ(ui::Application::sharedApplication()->keyWindow(), panel);
  EXPECT_EQ(ui::TouchSynthesizer::hitTest(touch->center()).first, panel);

  // Opening again replaces it; closing removes it.
  touch->showCenterVc();
  auto second = touch->panelWindow();
  EXPECT_NE(second, panel);
  EXPECT_TRUE(panel->isHidden());
  std::weak_ptr<ui::Window> gone = second;
  second.reset();
  panel.reset();
  touch->hideCenterVc();
  EXPECT_FALSE(touch->panelWindow());
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(ui::Application::sharedApplication()->keyWindow(), game);
}

TEST_F(AccTouchTest, TheFacadeReachesTheControlInstalledAtLoad) {
  EXPECT_TRUE(std::dynamic_pointer_cast<accelerator::AccTouchControl>(accelerator::floatingControl()));
  EXPECT_TRUE(controlsOnScreen().empty());  // installing made no window

  // Hiding before any show makes the control (shown) and hides it on the main queue.
  accelerator::acc::acc_hiddenTouch();
  ASSERT_EQ(controlsOnScreen().size(), 1u);
  app->pump();
  EXPECT_TRUE(controlsOnScreen().empty());
  accelerator::acc::acc_showTouch();
  app->pump();
  ASSERT_EQ(controlsOnScreen().size(), 1u);
  auto touch = controlsOnScreen()[0];

  ui::View::clearRecordedAnimations();
  accelerator::acc::acc_setFrame(cg::Rect(100, 120, 60, 60), 12);
  EXPECT_EQ(touch->frame(), cg::Rect(100, 120, 60, 60));  // no snap follows
  EXPECT_EQ(touch->layer()->cornerRadius(), 12);
  EXPECT_EQ(touch->imageView()->frame(), cg::Rect(12, 12, 36, 36));
  EXPECT_FALSE(lastMove(touch));

  accelerator::acc::acc_showOperation();
  EXPECT_TRUE(touch->panelWindow());
  accelerator::acc::acc_hiddenOperation();
  EXPECT_FALSE(touch->panelWindow());
}

TEST_F(AccTouchTest, AFirstCallFromAnotherThreadMakesTheControlOnTheMainThread) {
  std::shared_ptr<AccTouch> fromThread;
  bool madeThere = true;
  std::thread caller([&] {
    fromThread = AccTouch::getInstance();
    accelerator::acc::acc_showTouch();
    madeThere = !controlsOnScreen().empty();
  });
  caller.join();
  EXPECT_FALSE(fromThread);
  EXPECT_FALSE(madeThere);
  EXPECT_TRUE(controlsOnScreen().empty());
  app->pump();
  ASSERT_EQ(controlsOnScreen().size(), 1u);  // one control, however many creations were handed over
  EXPECT_EQ(controlsOnScreen()[0], AccTouch::getInstance());
}

TEST_F(AccTouchTest, TheCountdownRunsFromTenAndThenHidesTheControl) {
  auto touch = control();
  touch->startTimeDown();
  auto label = touch->timelab();
  EXPECT_EQ(label->superview(), touch->imageView());
  EXPECT_EQ(label->frame(), touch->imageView()->frame());
  EXPECT_EQ(label->text(), "10");
  for (int shown = 9; shown >= 1; --shown) {
    app->advance(1);
    EXPECT_EQ(label->text(), std::to_string(shown));
  }
  EXPECT_FALSE(touch->isHidden());
  app->advance(1);
  app->pump();
  EXPECT_FALSE(label->superview());
  EXPECT_TRUE(touch->isHidden());
}
