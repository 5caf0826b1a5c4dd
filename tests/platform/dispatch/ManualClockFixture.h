#pragma once

#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

// Puts the process on a fresh manual clock for one test and restores the real clock after.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(clock);
    ns::RunLoop::setMainThread();
  }
  void TearDown() override {
    ns::RunLoop::main()->runUntilIdle();
    core::Clock::setCurrent(core::Clock::real());
  }
  // Moves time on, lets the timer thread hand off what fell due, and runs the main loop dry.
  void advance(double seconds) {
    clock->advance(seconds);
    dispatch::settleTimers();
    ns::RunLoop::main()->runUntilIdle();
  }
  std::shared_ptr<core::ManualClock> clock;
};
