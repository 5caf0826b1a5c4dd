/*
 * Checks that the acc:: facade functions pass their work to whichever FloatingControl was
 * installed with setFloatingControl, refuse themes above three and largest rates below one, and
 * leave the control alone when none is installed. RecordingControl turns each call into one text
 * line, so a whole sequence can be compared in one check. The fixture installs a fresh recorder
 * for each test. TearDown removes it and puts back AccTool's shared max and rate, because
 * AccTool::share() is one object that every test in the process uses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accelerator/AccTool.h"
#include "accelerator/FloatingControl.h"
#include "accelerator/acc.h"
#include "platform/core/Format.h"

using namespace accelerator;

namespace {

// Stands in for the floating control (built with the UI layer) and records what it was asked.
class RecordingControl : public FloatingControl {
 public:
  // %g prints whole numbers without decimals, so Rect(10, 20, 60, 60) with corner 12 is recorded
  // as "setFrame 10 20 60 60 12".
  void setFrame(const cg::Rect& f, double corner) override {
    calls.push_back(ns::format("setFrame %g %g %g %g %g", f.origin.x, f.origin.y, f.size.width, f.size.height, corner));
  }
  void setTheme(std::uint64_t theme) override { calls.push_back("setTheme " + std::to_string(theme)); }
  void showAssistiveTouch() override { calls.push_back("showAssistiveTouch"); }
  void hideAssistiveTouch() override { calls.push_back("hideAssistiveTouch"); }
  void showCenterVc() override { calls.push_back("showCenterVc"); }
  void hideCenterVc() override { calls.push_back("hideCenterVc"); }
  std::vector<std::string> calls;
};

class AccFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    control = std::make_shared<RecordingControl>();
    setFloatingControl(control);
    // These are saved before the test changes them, because the shared tool outlives this fixture
    // and later tests would see the changes.
    savedMax = AccTool::share()->max();
    savedRate = AccTool::share()->rate();
  }
  void TearDown() override {
    // The recorder is uninstalled first, so that no later test can reach it.
    setFloatingControl(nullptr);
    AccTool::share()->setMax(savedMax);
    AccTool::share()->setRate(savedRate);
  }
  std::shared_ptr<RecordingControl> control;
  std::int64_t savedMax = 10;
  float savedRate = 1;
};

}  // namespace

TEST_F(AccFacade, OperationsReachTheFloatingControl) {
  acc::acc_setFrame(cg::Rect(10, 20, 60, 60), 12);
  acc::acc_showTouch();
  acc::acc_hiddenTouch();
  acc::acc_showOperation();
  acc::acc_hiddenOperation();
  // Each facade call produces exactly one recorded call, in the same order the calls were made.
  EXPECT_EQ(control->calls, (std::vector<std::string>{"setFrame 10 20 60 60 12", "showAssistiveTouch",
                                                      "hideAssistiveTouch", "showCenterVc", "hideCenterVc"}));
}

TEST_F(AccFacade, ThemesAboveThreeAreIgnored) {
  struct Case {
    std::uint64_t theme;
    bool passed;
  };
  // 0 and 3 are the lowest and highest themes passed on; 4 is the first refused, and the all-ones
  // 64-bit value checks that the refusal holds at the very top of the range.
  for (const Case& c : {Case{0, true}, Case{3, true}, Case{4, false}, Case{7, false}, Case{~0ull, false}}) {
    // Cleared for each case, so the size check counts only the call made by this case.
    control->calls.clear();
    acc::acc_setTheme(c.theme);
    EXPECT_EQ(control->calls.size(), c.passed ? 1u : 0u) << c.theme;
    if (c.passed) { EXPECT_EQ(control->calls[0], "setTheme " + std::to_string(c.theme)); }
  }
}

TEST_F(AccFacade, LargestRatesBelowOneAreIgnoredAndTheCurrentRateIsKept) {
  struct Case {
    std::int64_t value;
    std::int64_t maxAfter;
  };
  AccTool::share()->setMax(10);
  // The cases run in order, and each one starts from the max left by the one before. From 10, the
  // values 0 and -5 leave 10, 1 sets 1, 100 sets 100, and INT64_MIN leaves 100.
  for (const Case& c : {Case{0, 10}, Case{-5, 10}, Case{1, 1}, Case{100, 100}, Case{INT64_MIN, 100}}) {
    acc::acc_setMaxRate(c.value);
    EXPECT_EQ(AccTool::share()->max(), c.maxAfter) << c.value;
  }
  AccTool::share()->setRate(8.0f);
  // The current rate of 8 is above the new largest rate of 3, yet the test expects it to stay 8
  // rather than be lowered.
  acc::acc_setMaxRate(3);
  EXPECT_EQ(AccTool::share()->max(), 3);
  EXPECT_FLOAT_EQ(AccTool::share()->rate(), 8.0f);
  EXPECT_TRUE(control->calls.empty());
}

TEST_F(AccFacade, WithoutAControlTheOperationsDoNothing) {
  // This replaces the recorder the fixture installed, so `control` must stay empty from now on.
  setFloatingControl(nullptr);
  acc::acc_showTouch();
  acc::acc_setTheme(2);
  acc::acc_hiddenOperation();
  EXPECT_TRUE(control->calls.empty());
  acc::acc_setMaxRate(5);
  // The largest rate is stored in AccTool, so it is set even with no control installed.
  EXPECT_EQ(AccTool::share()->max(), 5);
}
