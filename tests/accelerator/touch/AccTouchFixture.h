// A fresh application with the game's full-screen window on a 375 x 667 portrait phone, the
// accelerator's settings at their defaults and no floating control yet, on the manual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "accelerator/AccTool.h"
#include "accelerator/touch/AccTouch.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"

namespace acctest {

inline testing::AppHarness::Options phone(double width, double height) {
  testing::AppHarness::Options options;
  options.profile.screenWidth = width;
  options.profile.screenHeight = height;
  return options;
}

class AccTouchFixture : public ::testing::Test {
 protected:
  void SetUp() override { start(375, 667); }
  void TearDown() override { stop(); }

  void start(double width, double height) {
    app = std::make_unique<testing::AppHarness>(phone(width, height));
    ui::Application::resetForTesting();
    accelerator::AccTouch::resetForTesting();
    auto& tool = *accelerator::AccTool::share();
    tool.setRate(1.0f);
    tool.setMax(10);
    tool.setDo_rating(false);
    game = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    game->setRootViewController(std::make_shared<ui::ViewController>());
    game->makeKeyAndVisible();
    app->pump();
  }
  void stop() {
    accelerator::AccTouch::resetForTesting();
    auto& tool = *accelerator::AccTool::share();
    tool.setDo_rating(false);
    tool.setRate(1.0f);
    tool.setMax(10);
    game.reset();
    app->pump();
    ui::Application::resetForTesting();
    app.reset();
  }
  // The shared control, after its creation glide.
  std::shared_ptr<accelerator::AccTouch> control() {
    auto touch = accelerator::AccTouch::getInstance();
    app->pump();
    return touch;
  }

  std::unique_ptr<testing::AppHarness> app;
  ui::WindowRef game;
};

}  // namespace acctest
