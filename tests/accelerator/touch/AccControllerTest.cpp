// The speed panel: its layout, the steps and the slider, start/pause with the clock it drives,
// rotation, theme changes and the two ways to close it, all through the panel's own buttons.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <memory>
#include <thread>

#include "AccTouchFixture.h"
#include "accelerator/ScaledClock.h"
#include "accelerator/acc.h"
#include "accelerator/touch/AccController.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Log.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/DeviceProfile.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"

extern "C" {
// Both readers have C linkage; the start-and-pause test expects each of them to report the same
// scaled time for the scripted real clock.
long long accFixtureStartMicros(void);
long long accFixtureRelroMicros(void);
}

using accelerator::AccController;
using accelerator::AccTool;
using accelerator::AccTouch;

namespace {

// The layout test looks for this warning by its exact text among the card's subviews.
const char* kWarning =
    "建议单机或卡牌游戏使用，其他类型会存在违反游戏规则的风险，请玩家自行承担结果（因手机权限问题，部分手机无法正常加速）";

class AccControllerTest : public acctest::AccTouchFixture {
 protected:
  // Opens the panel as the player does: a tap on the floating control.
  std::shared_ptr<AccController> open() {
    // control() pumps the loop so the shared control exists, and the 0.2 s advance lets its
    // creation glide end before the tap lands on it.
    auto touch = control();
    app->advance(0.2);
    EXPECT_TRUE(automation::tap(touch));
    // This is null when the tap opened no panel, so callers assert on it before use.
    return panel();
  }
  // Walks from the shared control to its panel window, then to the window's navigation controller
  // and its top view controller. Any missing link or failed cast gives null rather than a crash.
  std::shared_ptr<AccController> panel() {
    auto touch = AccTouch::getInstance();
    auto window = touch ? touch->panelWindow() : nullptr;
    if (!window) return nullptr;
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
    return navigation ? std::dynamic_pointer_cast<AccController>(navigation->topViewController()) : nullptr;
  }
  std::shared_ptr<ui::Button> button(const std::shared_ptr<AccController>& controller, const std::string& title) {
    // Matches a view by its visible text, so step titles must match whole, line break included, as
    // in "＋\n加速". A match that is not a button casts to null.
    return std::dynamic_pointer_cast<ui::Button>(automation::findViewWithText(title, controller->view()));
  }
  bool press(const std::shared_ptr<AccController>& controller, const std::string& title) {
    return automation::tap(button(controller, title));
  }
  std::shared_ptr<ui::Button> closeButton(const std::shared_ptr<AccController>& controller) {
    // The close button has an image and no title, so it is found by its 20 x 20 size. The other
    // buttons on the card are 35 x 35.
    return automation::findView<ui::Button>(controller->view(), [](const ui::Button& b) {
      return b.frame().size == cg::Size{20, 20};
    });
  }
};

void expectRGBA(const ui::ColorRef& colour, double r, double g, double b, double a) {
  // An ASSERT here returns only from this helper, so a missing colour records a failure and the
  // calling test goes on.
  ASSERT_TRUE(colour);
  double cr, cg, cb, ca;
  colour->getRed(&cr, &cg, &cb, &ca);
  EXPECT_NEAR(cr, r, 1e-6);
  EXPECT_NEAR(cg, g, 1e-6);
  EXPECT_NEAR(cb, b, 1e-6);
  EXPECT_NEAR(ca, a, 1e-6);
}

}  // namespace

TEST_F(AccControllerTest, TheCardSitsInTheMiddleWithItsControls) {
  auto controller = open();
  ASSERT_TRUE(controller);
  auto card = controller->operationView();
  ASSERT_TRUE(card);
  // The card is centred on the 375 x 667 screen: x = (375 - 315) / 2 = 30 and y = (667 - 140) / 2
  // = 263.5.
  EXPECT_EQ(card->frame(), cg::Rect(30, 263.5, 315, 140));
  EXPECT_EQ(card->layer()->cornerRadius(), 5);
  expectRGBA(card->backgroundColor(), 1, 1, 1, 1);

  struct Expect {
    const char* what;
    ui::ViewRef view;
    cg::Rect frame;
    double radius;
  };
  auto go = button(controller, "开始");
  ASSERT_TRUE(go);
  // Round views use half their height as radius, e.g. 35 / 2 = 17.5. The close button's frame puts
  // its centre at (345, 263.5), which is the card's top-right corner because 30 + 315 = 345.
  const Expect views[] = {
      {"minus", controller->downBtn(), {10, 20, 35, 35}, 17.5},
      {"plus", controller->addBtn(), {225, 20, 35, 35}, 17.5},
      {"start", go, {270, 20, 35, 35}, 17.5},
      {"track", controller->sliderBackView(), {55, 25, 160, 25}, 12.5},
      {"fill", controller->sliderMoveView(), {0, 0, 25, 25}, 12.5},
      {"thumb", controller->sliderIconView(), {2.5, 2.5, 20, 20}, 10},
      {"slider", controller->slider(), {2.5, -0.5, 155, 25}, 0},
      {"factor", controller->numLab(), {85, 25, 100, 25}, 0},  // centred on the track
      {"close", closeButton(controller), {335, 253.5, 20, 20}, 0},
  };
  for (const Expect& e : views) {
    SCOPED_TRACE(e.what);
    // A missing view ends the test at this row, before its frame and layer are read.
    ASSERT_TRUE(e.view);
    EXPECT_EQ(e.view->frame(), e.frame);
    EXPECT_EQ(e.view->layer()->cornerRadius(), e.radius);
  }
  EXPECT_EQ(controller->downBtn()->currentTitle(), std::optional<std::string>("－\n减速"));
  EXPECT_EQ(controller->addBtn()->currentTitle(), std::optional<std::string>("＋\n加速"));
  // One button serves both states: the pause title is set for the selected state, and the start
  // title is the one button() found above.
  EXPECT_EQ(go->titleForState(ui::ControlStateSelected), std::optional<std::string>("暂停"));
  expectRGBA(go->backgroundColor(), 1, 0, 0, 1);
  EXPECT_TRUE(closeButton(controller)->imageForState(ui::ControlStateNormal));
  // The close image is 60 x 60 even though its button is 20 x 20.
  EXPECT_EQ(AccController::closeImage()->size(), (cg::Size{60, 60}));
  EXPECT_TRUE(automation::findViewWithText(kWarning, card));
  // At the defaults: "X 1", the slider at its start, the fill at its narrowest.
  EXPECT_EQ(controller->numLab()->text(), "X 1");
  EXPECT_EQ(controller->slider()->value(), 0);
  EXPECT_EQ(controller->sliderMoveView()->frame().size.width, 25);
  EXPECT_EQ(controller->sliderIconView()->frame().origin.x, 2.5);
  // The theme colours the track, the fill and the step titles.
  expectRGBA(controller->sliderBackView()->backgroundColor(), 73 / 255.0, 155 / 255.0, 248 / 255.0, 0.2);
  expectRGBA(controller->sliderMoveView()->backgroundColor(), 73 / 255.0, 155 / 255.0, 248 / 255.0, 1);
  expectRGBA(controller->addBtn()->titleColorForState(ui::ControlStateNormal), 73 / 255.0, 155 / 255.0, 248 / 255.0, 1);
}

TEST_F(AccControllerTest, TheStepButtonsMoveTheFactorWithinOneAndTheLargest) {
  struct Case {
    std::int64_t max;
    float rate;
    const char* button;
    float after;
    const char* label;
  };
  const char* plus = "＋\n加速";
  const char* minus = "－\n减速";
  // Each row sets the largest factor and the factor, presses one step button and checks the
  // result. With a largest of 10 these rows step by one, except that 11 drops to 6. With 100 the
  // steps are wider: 30 rises to 50, 50 to 100, 100 falls to 50 and 50 to 40. Pressing plus at 10
  // of 10, or minus at 1, leaves the factor where it was.
  const Case cases[] = {
      {10, 1, plus, 2, "X 2"},      {10, 9, plus, 10, "X 10"},   {10, 10, plus, 10, "X 10"},
      {10, 10, minus, 9, "X 9"},    {10, 11, minus, 6, "X 6"},   {10, 2, minus, 1, "X 1"},
      {10, 1, minus, 1, "X 1"},     {100, 30, plus, 50, "X 50"}, {100, 50, plus, 100, "X 100"},
      {100, 50, minus, 40, "X 40"}, {100, 100, minus, 50, "X 50"},
      {3, 8, plus, 3, "X 3"},  // a factor above a lowered largest one is capped at the next plus
  };
  auto controller = open();
  ASSERT_TRUE(controller);
  // Captures log output for the rest of the test, so the presses' log lines can be counted at the
  // end.
  ns::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.rate) + " of " + std::to_string(c.max));
    // The values go straight into AccTool. updateViewsShow then brings the panel in line with them
    // before the press.
    AccTool::share()->setMax(c.max);
    AccTool::share()->setRate(c.rate);
    controller->updateViewsShow();
    ASSERT_TRUE(press(controller, c.button));
    EXPECT_EQ(AccTool::share()->rate(), c.after);
    EXPECT_EQ(controller->numLab()->text(), c.label);
    // The expected slider value is 0 at factor 1, and otherwise the factor over the largest,
    // capped at 1. For 40 of 100, v = 0.4, so the fill is 0.4 * 135 + 25 = 79 wide and the thumb
    // sits at 56.5. At v = 1 the fill spans the whole 160-point track.
    float v = c.after == 1 ? 0 : std::min(1.0f, c.after / static_cast<float>(c.max));
    EXPECT_FLOAT_EQ(controller->slider()->value(), v);
    EXPECT_NEAR(controller->sliderMoveView()->frame().size.width, v * 135 + 25, 1e-4);
    EXPECT_NEAR(controller->sliderIconView()->frame().origin.x, v * 135 + 2.5, 1e-4);
  }
  // Six rows press plus and six press minus, and the counts expect one log line per press,
  // including the presses that changed nothing.
  EXPECT_EQ(log.count("点击加"), 6u);
  EXPECT_EQ(log.count("点击减"), 6u);
}

TEST_F(AccControllerTest, TheSliderSetsTheFactorUnroundedWithOneAsItsFloor) {
  auto controller = open();
  ASSERT_TRUE(controller);
  auto slider = controller->slider();
  struct Case {
    float value, rate;
    const char* label;
  };
  // The factor is the slider value times the largest factor, 10, left unrounded: 0.25 gives 2.5,
  // which the label shows truncated as "X 2". A value of 0.05 gives 0.5, which is raised to the
  // floor of 1.
  for (const Case& c : {Case{0.5f, 5.0f, "X 5"}, Case{0.25f, 2.5f, "X 2"}, Case{0.05f, 1.0f, "X 1"},
                        Case{0, 1.0f, "X 1"}, Case{1, 10.0f, "X 10"}}) {
    SCOPED_TRACE(c.value);
    slider->setValue(c.value);
    // The value is set from code, so the test sends the value-changed event itself to run the
    // panel's handler.
    slider->sendActionsForControlEvents(ui::ControlEventValueChanged);
    EXPECT_EQ(AccTool::share()->rate(), c.rate);
    EXPECT_EQ(controller->numLab()->text(), c.label);
    // The fill and thumb follow the slider value, not the floored factor. At 0.05 the fill is 0.05
    // * 135 + 25 = 31.75 wide although the label reads "X 1".
    EXPECT_NEAR(controller->sliderMoveView()->frame().size.width, c.value * 135 + 25, 1e-4);
    EXPECT_NEAR(controller->sliderIconView()->frame().origin.x, c.value * 135 + 2.5, 1e-4);
  }
  // A finger takes the invisible slider's thumb from the start to the end of the track, across
  // the factor's label.
  slider->setValue(0);
  slider->sendActionsForControlEvents(ui::ControlEventValueChanged);
  // The drag goes from x 14 to x 150 across the 155-point slider, which lies over the factor's
  // label, and ends at value 1. The thumb then sits at 135 + 2.5 = 137.5.
  ASSERT_TRUE(automation::drag(slider, {14, 12.5}, {150, 12.5}));
  EXPECT_EQ(slider->value(), 1);
  EXPECT_EQ(AccTool::share()->rate(), 10);
  EXPECT_EQ(controller->numLab()->text(), "X 10");
  EXPECT_NEAR(controller->sliderIconView()->frame().origin.x, 137.5, 1e-4);
  // A rate above a lowered largest factor shows the slider at its end, the rate kept.
  AccTool::share()->setRate(8);
  // The largest factor is lowered to 3, below the factor of 8. The slider shows min(1, 8 / 3) = 1,
  // and neither the label nor the factor is cut down.
  accelerator::acc::acc_setMaxRate(3);
  controller->updateViewsShow();
  EXPECT_EQ(controller->slider()->value(), 1);
  EXPECT_EQ(controller->numLab()->text(), "X 8");
  EXPECT_EQ(AccTool::share()->rate(), 8);
}

namespace {
// The real clock under the scaled one, scripted: every library reading the time through its
// own import sees what the scaled clock makes of it.
std::atomic<long long> gRealNow{0};
// Has the shape of gettimeofday. It splits the scripted microseconds into whole seconds and the
// remainder, e.g. 1500000 gives 1 s and 500000 µs, ignores the second argument and returns 0 each
// time.
int scriptedClock(struct timeval* tv, void*) {
  tv->tv_sec = static_cast<time_t>(gRealNow / 1000000);
  tv->tv_usec = static_cast<suseconds_t>(gRealNow % 1000000);
  return 0;
}
}  // namespace

TEST_F(AccControllerTest, StartAndPauseSwitchTheSpeedUpThatTheClockFollows) {
  // Puts the scripted clock in the pointer the scaled clock reads real time through, and keeps the
  // previous pointer to restore at the end.
  void* real = accelerator::originalGettimeofday.exchange(reinterpret_cast<void*>(&scriptedClock));
  accelerator::lastRealMicros = 0;
  // The scripted real time starts at L microseconds, and every later reading is an offset from it.
  const long long L = 1767225600000000;
  gRealNow = L;

  auto controller = open();
  ASSERT_TRUE(controller);
  // One plus from the default factor of 1 makes it 2, so from here each real second reads as two
  // scaled seconds.
  ASSERT_TRUE(press(controller, "＋\n加速"));
  ASSERT_TRUE(press(controller, "开始"));
  EXPECT_TRUE(AccTool::share()->do_rating());
  EXPECT_TRUE(button(controller, "暂停"));
  EXPECT_EQ(accFixtureStartMicros(), L);  // the first scaled read starts from the real time
  gRealNow = L + 1000000;
  // Real time moved 1 s and scaled time moved 2 s. The other reader then agrees: 1.5 s of real
  // time is 3 s scaled.
  EXPECT_EQ(accFixtureStartMicros(), L + 2000000);
  gRealNow = L + 1500000;
  EXPECT_EQ(accFixtureRelroMicros(), L + 3000000);

  // The switch outlives the panel: closed and opened again, the button still reads "暂停".
  accelerator::acc::acc_hiddenOperation();
  AccTouch::getInstance()->showCenterVc();
  controller = panel();
  ASSERT_TRUE(controller);
  ASSERT_TRUE(press(controller, "暂停"));
  EXPECT_FALSE(AccTool::share()->do_rating());
  EXPECT_TRUE(button(controller, "开始"));
  gRealNow = L + 2000000;
  // Once paused, a read gives the real time unchanged, and the time gained while running is not
  // added.
  EXPECT_EQ(accFixtureStartMicros(), L + 2000000);  // real time again
  // Restores the saved reader so that later tests see the clock it held before.
  accelerator::originalGettimeofday = real;
}

TEST_F(AccControllerTest, TurningTheDeviceBringsTheCardBackToTheMiddleAndLeavesTheCloseButton) {
  auto controller = open();
  ASSERT_TRUE(controller);
  auto close = closeButton(controller);
  cg::Rect closeBefore = close->frame();
  // The phone turns: the screen is now wide and the panel's window follows it.
  auto profile = sys::DeviceProfile::current() ? *sys::DeviceProfile::current() : sys::DeviceProfile::pinned();
  profile.screenWidth = 667;
  profile.screenHeight = 375;
  sys::DeviceProfile::setCurrent(profile);
  // The panel window is resized to the new screen bounds and the loop is pumped before the
  // orientation change is announced.
  AccTouch::getInstance()->panelWindow()->setFrame(ui::Screen::mainScreen()->bounds());
  app->pump();
  ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
  // The card is recentred at half of 667 x 375. The close button keeps its portrait frame, so it
  // no longer sits on the card's corner.
  EXPECT_EQ(controller->operationView()->center(), (cg::Point{333.5, 187.5}));
  EXPECT_EQ(close->frame(), closeBefore);
}

TEST_F(AccControllerTest, AThemeChosenWhileThePanelIsOpenRecoloursIt) {
  auto controller = open();
  ASSERT_TRUE(controller);
  // Theme 1 is (0, 175, 102) out of 255, the same colour the floating control takes for it. With
  // the panel open, the track gets it at 0.2 alpha and the fill and both step titles get it fully
  // opaque.
  accelerator::acc::acc_setTheme(1);
  expectRGBA(controller->sliderBackView()->backgroundColor(), 0, 175 / 255.0, 102 / 255.0, 0.2);
  expectRGBA(controller->sliderMoveView()->backgroundColor(), 0, 175 / 255.0, 102 / 255.0, 1);
  expectRGBA(controller->addBtn()->titleColorForState(ui::ControlStateNormal), 0, 175 / 255.0, 102 / 255.0, 1);
  expectRGBA(controller->downBtn()->titleColorForState(ui::ControlStateNormal), 0, 175 / 255.0, 102 / 255.0, 1);
}

TEST_F(AccControllerTest, TheBackdropShowsTheControlAgainAndTheCloseButtonLeavesItAsItWas) {
  auto touch = control();
  struct Case {
    const char* what;
    bool byBackdrop;
    bool controlVisibleAfter;
  };
  // Each case hides the floating control, opens the panel through the facade, then closes it in
  // one of two ways. A backdrop tap shows the control again, while the close button leaves it
  // hidden.
  for (const Case& c : {Case{"backdrop", true, true}, Case{"close button", false, false}}) {
    SCOPED_TRACE(c.what);
    accelerator::acc::acc_hiddenTouch();
    // The loop is pumped so the hide has taken effect before it is checked.
    app->pump();
    ASSERT_TRUE(touch->isHidden());
    accelerator::acc::acc_showOperation();
    auto controller = panel();
    ASSERT_TRUE(controller);
    std::weak_ptr<AccController> weak = controller;
    if (c.byBackdrop) {
      // The point (10, 10) is outside the card, whose frame starts at (30, 263.5).
      ASSERT_TRUE(automation::tapScreen({10, 10}));  // outside the card
    } else {
      ASSERT_TRUE(automation::tap(closeButton(controller)));
    }
    // The test drops its own strong reference, so the expiry check shows that nothing else keeps
    // the controller alive once its window is gone.
    controller.reset();
    app->pump();
    EXPECT_FALSE(touch->panelWindow());
    EXPECT_TRUE(weak.expired());  // the panel goes with its window
    EXPECT_EQ(!touch->isHidden(), c.controlVisibleAfter);
  }
}

// The panel and the facade's panel operations belong to the main thread.
TEST(AccControllerDeathTest, ThePanelOpenedOrSteppedFromAWorkerEndsTheProcess) {
  // The threadsafe style runs each death statement in a freshly started child process, so the
  // worker thread it spawns does not run inside a forked copy of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each statement marks its own thread as main and then makes the call from a worker. The
  // expected message names the source file where the off-thread call was caught.
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        std::thread([] { accelerator::acc::acc_showOperation(); }).join();
      },
      "UI called off the main thread at .*acc.cpp");
  // The controller is built on the main thread, so only the step click from the worker can end the
  // process.
  EXPECT_DEATH(
      {
        ns::RunLoop::setMainThread();
        auto panel = std::make_shared<AccController>();
        std::thread([&] { panel->addBtnClick(); }).join();
      },
      "UI called off the main thread at .*AccController.cpp");
}
