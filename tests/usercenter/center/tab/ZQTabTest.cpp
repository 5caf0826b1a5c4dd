/*
 * Tests the ZQTab segmented bar on its own in a bare window. setItemsWithTitle builds one button
 * per title, tagged from kFirstSegmentTag up, with tag-0 divider views between them. A tap selects
 * a segment and reports its index to the delegate, while setTabStateIndex changes the selection
 * without any report. The helpers sort subviews by tag and read the selection from each segment's
 * background colour.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/automation/UiActions.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"
#include "usercenter/center/tab/ZQTab.h"

namespace {

// Collects every index the tab reports, in order, repeats included.
struct Recorder : ZQTabDelegate {
  void tabDidSelectedItemNumber(ZQTab&, long index) override { chosen.push_back(index); }
  std::vector<long> chosen;
};

class ZQTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Application::resetForTesting();
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->makeKeyAndVisible();
    app.pump();
  }
  void TearDown() override {
    window.reset();
    ui::Application::resetForTesting();
  }

  // The bar is placed at x 10 and is 30 points high. The delegate is set after the items are
  // built, and the tab is added to the window so taps can reach it.
  std::shared_ptr<ZQTab> make(const std::vector<std::string>& titles, double width = 150, long selected = 0) {
    auto tab = ZQTab::create(cg::Rect(10, 100, width, 30), 1, ui::Color::colorWithRed(1, 0.5, 0, 1));
    tab->setItemsWithTitle(titles, white, orange, orange, white, 14, selected);
    tab->setDelegate(recorder);
    window->addSubview(tab);
    return tab;
  }
  std::vector<ui::ViewRef> segments(const std::shared_ptr<ZQTab>& tab) {
    std::vector<ui::ViewRef> found;
    for (const auto& v : tab->subviews())
      if (v->tag() >= ZQTab::kFirstSegmentTag) found.push_back(v);
    return found;
  }
  std::vector<ui::ViewRef> dividers(const std::shared_ptr<ZQTab>& tab) {
    std::vector<ui::ViewRef> found;
    for (const auto& v : tab->subviews())
      if (v->tag() == 0) found.push_back(v);
    return found;
  }
  // Which segments show the selected colours.
  std::vector<bool> selection(const std::shared_ptr<ZQTab>& tab) {
    std::vector<bool> out;
    for (const auto& v : segments(tab)) out.push_back(v->backgroundColor() == orange);
    return out;
  }

  testing::AppHarness app;
  std::shared_ptr<ui::Window> window;
  ui::ColorRef white = ui::Color::whiteColor();
  // Green 127/255 is the exact colour selection() compares against, so a segment counts as
  // selected only if its background equals it.
  ui::ColorRef orange = ui::Color::colorWithRed(1, 127 / 255.0, 0, 1);
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// The width of 150 is split evenly. Two titles get 75 each, with a 1-point divider centred on the
// border at 75 - 0.5 = 74.5. Three titles get 50 each, with dividers at 49.5 and 99.5. One title
// gets no divider, and no titles build nothing.
TEST_F(ZQTabTest, SegmentsAndDividersShareTheWidth) {
  struct Case {
    std::vector<std::string> titles;
    std::vector<cg::Rect> buttons;
    std::vector<cg::Rect> dividers;
  } cases[] = {
      {{"开服", "开测"}, {cg::Rect(0, 0, 75, 30), cg::Rect(75, 0, 75, 30)}, {cg::Rect(74.5, 0, 1, 30)}},
      {{"礼包"}, {cg::Rect(0, 0, 150, 30)}, {}},
      {{"a", "b", "c"}, {cg::Rect(0, 0, 50, 30), cg::Rect(50, 0, 50, 30), cg::Rect(100, 0, 50, 30)},
       {cg::Rect(49.5, 0, 1, 30), cg::Rect(99.5, 0, 1, 30)}},
      {{}, {}, {}},  // nothing to build
  };
  for (const auto& c : cases) {
    auto tab = make(c.titles);
    std::vector<cg::Rect> buttons, lines;
    for (const auto& v : segments(tab)) buttons.push_back(v->frame());
    for (const auto& v : dividers(tab)) lines.push_back(v->frame());
    EXPECT_EQ(buttons, c.buttons) << c.titles.size() << " titles";
    EXPECT_EQ(lines, c.dividers) << c.titles.size() << " titles";
    tab->removeFromSuperview();
  }
}

TEST_F(ZQTabTest, ATapSelectsAndTellsTheDelegateEvenTwice) {
  auto tab = make({"开服", "开测"});
  EXPECT_EQ(selection(tab), (std::vector<bool>{true, false}));
  ASSERT_TRUE(automation::tap(segments(tab)[1]));
  EXPECT_EQ(selection(tab), (std::vector<bool>{false, true}));
  // A selected segment shows a white title in its normal state.
  auto title = std::dynamic_pointer_cast<ui::Button>(segments(tab)[1])->titleColorForState(ui::ControlStateNormal);
  EXPECT_EQ(title, white);
  ASSERT_TRUE(automation::tap(segments(tab)[1]));
  // Tapping the segment that is already selected still reports it, so index 1 is recorded twice.
  EXPECT_EQ(recorder->chosen, (std::vector<long>{1, 1}));
}

TEST_F(ZQTabTest, SelectingFromCodeTellsNoDelegate) {
  auto tab = make({"开服", "开测"});
  ASSERT_TRUE(automation::tap(segments(tab)[0]));
  // The selection moves to segment 1, but the recorder keeps only the earlier tap's 0. An index
  // with no segment leaves every segment unselected.
  tab->setTabStateIndex(1);
  EXPECT_EQ(selection(tab), (std::vector<bool>{false, true}));
  EXPECT_EQ(recorder->chosen, (std::vector<long>{0}));
  tab->setTabStateIndex(7);  // no such segment: none selected
  EXPECT_EQ(selection(tab), (std::vector<bool>{false, false}));
}

TEST_F(ZQTabTest, AGoneDelegateIsNeverCalled) {
  auto tab = make({"开服", "开测"});
  // Once the recorder is gone, the tab's delegate reads null, so the tab does not keep it alive;
  // the tap must still select segment 1.
  recorder.reset();
  ASSERT_TRUE(automation::tap(segments(tab)[1]));  // would crash on a dangling delegate
  EXPECT_EQ(selection(tab), (std::vector<bool>{false, true}));
  EXPECT_EQ(tab->delegate(), nullptr);
}

}  // namespace
