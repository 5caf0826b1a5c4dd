// One app on the manual clock talking to a loopback user-center server over HTTPS (test CA),
// with the SDK's bundle configuration written and its single instances fresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SdkBundle.h"
#include "net/http/SDPURLSessionManager.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/platform/AppHarness.h"
#include "support/platform/HangGuard.h"
#include "support/usercenter/UserCenterServer.h"
#include "usercenter/account/net/CXRNetTool.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ShareVale.h"

namespace uctest {

inline testing::AppHarness::Options harnessOptions(ns::Dictionary info = ns::Dictionary()) {
  testing::AppHarness::Options options;
  options.info = std::move(info);
  return options;
}

// Called once the managers' task lists are empty: a session drops a finished task from its list
// before the answer is read on the shared processing queue, so this waits that queue out and
// every answer read so far is on its completion queue (the main queue) when it returns.
inline bool answersHandedOver() {
  return dispatch::barrierSync(SDPURLSessionManagerProcessingQueue(), [] {});
}

// No request of the two shared user-center sessions is out, and every answer they read is on
// the main queue.
inline bool sessionsIdle() {
  return NetWorkManager::sharedInstance()->tasks().empty() && CXRSdpNetTool::sharedTool()->tasks().empty() &&
         answersHandedOver();
}

class UserCenterTest : public ::testing::Test {
 protected:
  explicit UserCenterTest(testing::AppHarness::Options options = harnessOptions()) : app(std::move(options)) {}

  void SetUp() override {
    ShareVale::distroyInstance();
    CXRNetTool::distroyInstance();
    ASSERT_TRUE(server.start());
    server.configureApp(app, config());
  }

  void TearDown() override {
    app.pump();
    ShareVale::distroyInstance();
    CXRNetTool::distroyInstance();
    server.stop();
  }

  virtual UserCenterAppConfig config() { return UserCenterAppConfig(); }

  // Pumps the main run loop until pred holds. The guard only catches a hang: a sanitizer build
  // decodes and loads many times slower (testing::kHangGuard).
  bool waitFor(const std::function<bool()>& pred, double realTimeout = testing::kHangGuard) {
    return app.pumpUntil(pred, realTimeout);
  }

  // Simulates a restart of the app on the same directories.
  void relaunch() {
    app.relaunch();
    ShareVale::distroyInstance();
  }

  testing::AppHarness app;
  UserCenterServer server;
};

// The user-center screens on one emulated device: a fresh application with the SDK bundle and
// the game's full-screen key window for the screens to go over.
class UserCenterScreenTest : public UserCenterTest {
 protected:
  using UserCenterTest::UserCenterTest;

  void SetUp() override {
    ui::Application::resetForTesting();
    ui::View::clearRecordedAnimations();
    UserCenterTest::SetUp();
    installSdkBundle(app);
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->makeKeyAndVisible();
    app.pump();
  }
  void TearDown() override {
    app.pump();
    window.reset();
    UserCenterTest::TearDown();
    ui::Application::resetForTesting();
  }

  std::shared_ptr<ui::Window> window;
};

}  // namespace uctest
