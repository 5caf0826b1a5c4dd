/*
 * Checks that an automated tap on a button filling a small alert-level window lands on the part of
 * that window that lies on screen. Each case places the window across one screen edge and records
 * the button's touch-up-inside touches. It converts them to screen points and expects exactly one
 * tap at the case's point.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

class TapOnScreenPartTest : public UiTest {};

// A small window partly behind a screen edge, like a floating ball docked there: the test's tap
// lands on the part a finger can reach.
TEST_F(TapOnScreenPartTest, AViewHalfBehindAnEdgeIsTappedInItsVisibleHalf) {
  showWindow();
  const cg::Rect screen = ui::Screen::mainScreen()->bounds();
  struct Case {
    const char* name;
    cg::Rect frame;
    cg::Point expected;  // the screen point tapped
  } cases[] = {
      {"right edge", cg::Rect(screen.size.width - 30, 100, 60, 60), cg::Point{screen.size.width - 15, 130}},
      {"left edge", cg::Rect(-30, 200, 60, 60), cg::Point{15, 230}},
      {"bottom edge", cg::Rect(100, screen.size.height - 30, 60, 60), cg::Point{130, screen.size.height - 15}},
      {"on screen", cg::Rect(100, 100, 60, 60), cg::Point{130, 130}},
  };
  // Right edge worked: the frame starts at width-30 and is 60 wide, so 30 points show; their
  // middle is width-15, and y is 100+30=130. The on-screen case is the plain centre.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto floating = std::make_shared<ui::Window>(c.frame);
    floating->setWindowLevel(ui::WindowLevelAlert);
    floating->setHidden(false);
    auto button = std::make_shared<ui::Button>(cg::Rect(0, 0, 60, 60));
    floating->addSubview(button);
    std::vector<cg::Point> taps;
    button->addHandler(
        [&](const ui::ControlRef&, const ui::EventRef& event) {
          for (const auto& touch : event->allTouches()) {
            cg::Point p = touch->locationInWindow();
            // Adding the frame origin turns the window-relative location into the screen point the
            // case expects, e.g. 15 + (width-30) = width-15.
            taps.push_back(cg::Point{p.x + c.frame.origin.x, p.y + c.frame.origin.y});
          }
        },
        ui::ControlEventTouchUpInside);
    ASSERT_TRUE(automation::tap(button));
    EXPECT_EQ(taps, std::vector<cg::Point>{c.expected});
    // The window is hidden and the run loop pumped before the next case, so the next case's window
    // is the only floating one left showing.
    floating->setHidden(true);
    pump();
  }
}

}  // namespace
