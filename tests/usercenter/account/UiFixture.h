// One emulated device per test for the user-center screens: manual clock, the test thread as
// main, a fresh application, and helpers to show full-screen windows.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"

namespace uctest {

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    ui::View::clearRecordedAnimations();
  }
  void TearDown() override {
    harness->pump();
    ui::Application::resetForTesting();
    harness.reset();
  }

  // A window of the given frame (full screen by default) with a plain root controller, shown.
  std::shared_ptr<ui::Window> showWindow(std::optional<cg::Rect> frame = std::nullopt, bool makeKey = true) {
    auto window = std::make_shared<ui::Window>(frame.value_or(ui::Screen::mainScreen()->bounds()));
    window->setRootViewController(std::make_shared<ui::ViewController>());
    if (makeKey) {
      window->makeKeyAndVisible();
    } else {
      window->setHidden(false);
    }
    harness->pump();
    return window;
  }

  std::unique_ptr<testing::AppHarness> harness;
};

}  // namespace uctest
