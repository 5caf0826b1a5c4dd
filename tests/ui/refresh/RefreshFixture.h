// Shared pieces of the refresh-control tests: one app on the manual clock with the user centre's
// bundle installed (unless a test leaves it out), a 375 x 667 window, tables of 44-point rows, and
// a finger that drags a list and holds or lets go.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TouchSynthesizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"
#include "support/platform/BuildPaths.h"
#include "ui/refresh/NSBundleZQRefresh.h"

namespace refreshtest {

// Rows per section, 44 points each.
class Rows : public ui::TableViewDataSource {
 public:
  explicit Rows(std::vector<long> perSection) : perSection(std::move(perSection)) {}
  long numberOfSectionsInTableView(const ui::TableViewRef&) override { return static_cast<long>(perSection.size()); }
  long tableViewNumberOfRowsInSection(const ui::TableViewRef&, long section) override { return perSection[section]; }
  ui::TableViewCellRef tableViewCellForRowAtIndexPath(const ui::TableViewRef& table, const ui::IndexPath&) override {
    auto cell = table->dequeueReusableCellWithIdentifier("row");
    return cell ? cell : std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
  }
  std::vector<long> perSection;
};

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override { startApp(true); }

  void TearDown() override {
    // Callbacks still due (an auto footer's half second) run while the test's state is alive.
    harness->advance(2);
    window.reset();
    harness->pump();
    ui::Application::resetForTesting();
    NSBundleZQRefresh::resetForTesting();
    harness.reset();
  }

  void startApp(bool withBundle, testing::AppHarness::Options options = {}) {
    harness = std::make_unique<testing::AppHarness>(std::move(options));
    ui::Application::resetForTesting();
    ui::View::clearRecordedAnimations();
    NSBundleZQRefresh::resetForTesting();
    if (withBundle) {
      namespace fs = std::filesystem;
      fs::path target = fs::path(harness->bundleDirectory()) / "ZQSDK.bundle";
      fs::create_directories(target);
      fs::copy(GAMEHOST_ZQSDK_BUNDLE, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
  }

  void pump() { harness->pump(); }
  void advance(double seconds) { harness->advance(seconds); }

  std::shared_ptr<ui::View> showWindow() {
    window = std::make_shared<ui::Window>(cg::Rect(0, 0, 375, 667));
    auto controller = std::make_shared<ui::ViewController>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    pump();
    return controller->view();
  }

  // A table of 44-point rows, optionally in the window, filling it.
  ui::TableViewRef makeTable(std::vector<long> rowsPerSection, bool inWindow = true) {
    rows = std::make_shared<Rows>(std::move(rowsPerSection));
    auto table = std::make_shared<ui::TableView>(cg::Rect(0, 0, 375, 667));
    table->setRowHeight(44);
    table->setDataSource(rows);
    table->reloadData();
    if (inWindow) {
      auto root = window ? window->rootViewController()->view() : showWindow();
      root->addSubview(table);
      pump();
    }
    return table;
  }

  // A finger put on the list at (187, y0) that moves by dy (down positive) in 2-point steps.
  ui::TouchRef press(double y0 = 300) {
    finger = {187, y0};
    return ui::TouchSynthesizer::begin(finger);
  }
  void moveBy(const ui::TouchRef& touch, double dy) {
    double target = finger.y + dy;
    double step = dy > 0 ? 2 : -2;
    while ((step > 0 && finger.y + step < target) || (step < 0 && finger.y + step > target)) {
      finger.y += step;
      ui::TouchSynthesizer::move(touch, finger);
    }
    finger.y = target;
    ui::TouchSynthesizer::move(touch, finger);
  }
  // Drags by dy and lets go.
  void dragAndRelease(double dy, double y0 = 300) {
    auto t = press(y0);
    moveBy(t, dy);
    ui::TouchSynthesizer::end(t);
  }

  std::unique_ptr<testing::AppHarness> harness;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Rows> rows;
  cg::Point finger;
};

}  // namespace refreshtest
