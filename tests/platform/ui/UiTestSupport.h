// Shared pieces of the UI tests: one app on one emulated device per test (manual clock, the
// test thread as main), a fresh application object, and a shown key window to put views in.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<testing::AppHarness>();
    ui::Application::resetForTesting();
    ui::EmulatedApps::shared().reset();
    ui::View::clearRecordedAnimations();
  }
  void TearDown() override {
    window.reset();
    harness->pump();
    ui::Application::resetForTesting();
    harness.reset();
  }
  void pump() { harness->pump(); }
  void advance(double seconds) { harness->advance(seconds); }

  // A full-screen window made key and visible, with a plain root controller whose view is
  // `root`.
  std::shared_ptr<ui::View> showWindow() {
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    rootController = std::make_shared<ui::ViewController>();
    window->setRootViewController(rootController);
    window->makeKeyAndVisible();
    pump();
    return rootController->view();
  }

  std::unique_ptr<testing::AppHarness> harness;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> rootController;
};
