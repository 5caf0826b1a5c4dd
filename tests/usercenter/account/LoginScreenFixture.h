// The login window on one emulated device: the SDK bundle installed, the loopback user-center
// server with a player account, doubles for the floating ball, the image setter and the
// accelerator switch, and helpers that drive the window as a person would (type, tap, let time
// pass on the manual clock) and read what it shows (its state, toasts, the callbacks' results).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "LoginNeighbourDoubles.h"
#include "SdkBundle.h"
#include "UserCenterTestSupport.h"
#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/screens/ZQAlterLoginVC.h"
#include "usercenter/account/screens/ZQLoginView.h"
#include "usercenter/account/ui/JKCountDownButton.h"

namespace uctest {

// What the login window's callbacks received.
struct LoginOutcome {
  struct Success {
    std::string loginTime, userName, sign, rzStatus;
  };
  struct Failure {
    std::string message, code;
    bool accountSwitch = false;  // the user centre's "切换账号" rather than a refusal
  };
  std::vector<Success> successes;
  std::vector<Failure> failures;
};

inline std::string text(const ns::Value& value) {
  return value.isString() ? value.str() : value.isNil() ? std::string("(nil)") : value.description();
}

class LoginScreenTest : public UserCenterTest {
 protected:
  void SetUp() override {
    ui::Application::resetForTesting();
    ui::View::clearRecordedAnimations();
    UserCenterTest::SetUp();
    installSdkBundle(app);
    // The game's own window, key and full screen, as the host shows it.
    gameWindow = std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
    gameWindow->setRootViewController(std::make_shared<ui::ViewController>());
    gameWindow->makeKeyAndVisible();
    app.pump();
    server.addAccount(UserCenterAccount{.name = "player01",
                                        .password = "pw-001",
                                        .subAccounts = {subAccount("大侠", "player01_1", "#sub1-sign", "1767225600"),
                                                        subAccount("二号", "player01_2", "Xabc", "1767229200")}});
  }

  void TearDown() override {
    *runsHeld = true;
    // Whatever a test left open is closed and let go before the next one.
    if (auto open = ZQAlterLoginVC::openLoginVC()) {
      if (auto window = open->keyWindow()) window->setHidden(true);
      open->setKeyWindow(nullptr);
    }
    app.advance(1);
    // Requests still on their way (the accelerator question of every window) end before the
    // process may: a TLS handshake must not outlive the test.
    waitFor(idle, 5);
    server.stop();
    waitFor(idle, 5);
    UserCenterTest::TearDown();
    gameWindow.reset();
    ui::Application::resetForTesting();
  }

  static bool idle() { return sessionsIdle(); }

  // Lets the answers held by enterStyle go.
  std::shared_ptr<std::atomic<bool>> runsHeld = std::make_shared<std::atomic<bool>>(false);

  // Brings the open form to a style as its own roads do: the forms through the style property,
  // the busy styles by a run started with what the form holds (its request goes to the loopback
  // server; a later form style drops the run).
  void enterStyle(long style) {
    auto f = form();
    if (!f) return;
    // The run's answer waits at the server until the test ends, so the busy style stays.
    for (const char* path : {"login/dologin", "login/register"})
      server.setScript(path, [held = runsHeld](const UserCenterExchange&) {
        for (int i = 0; i < 3000 && !*held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return UserCenterAnswer::coded(ns::Dictionary{{"z", "0"}, {"d", "held"}});
      });
    if (style == ZQLoginView::kStateLoggingIn) {
      f->setUsingStyle(ZQLoginView::kStateLogin);
      f->postLogin();
    } else if (style == ZQLoginView::kStateRegistering) {
      f->setUsingStyle(ZQLoginView::kStateAccountSignUp);
      f->handle(ZQLoginPhase::Event::MainButton);
    } else {
      f->setUsingStyle(style);
    }
  }

  static ns::Dictionary subAccount(const std::string& nickname, const std::string& username, const std::string& sign,
                                   const std::string& loginTime) {
    return ns::Dictionary{{"nickname", nickname}, {"username", username}, {"sign", sign}, {"login_time", loginTime}};
  }

  // Opens the login window as the facade does and lets it settle (backdrop, the form dropping in).
  std::shared_ptr<ZQAlterLoginVC> open() {
    ZQAlterLoginVC::loadAlterLoginVCResultSuccess(
        [out = outcome](const ns::Value& time, const ns::Value& name, const ns::Value& sign, const ns::Value& rz) {
          out->successes.push_back({text(time), text(name), text(sign), text(rz)});
        },
        [out = outcome](const ns::Value& message, const ns::Value& code, ZQLoginEnd why) {
          out->failures.push_back({text(message), text(code), why == ZQLoginEnd::AccountSwitch});
        });
    app.advance(1);
    return ZQAlterLoginVC::openLoginVC();
  }

  std::shared_ptr<ZQLoginView> form() {
    auto controller = ZQAlterLoginVC::openLoginVC();
    return controller ? controller->loginView() : nullptr;
  }

  // Lets time pass on the manual clock.
  void advance(double seconds) { app.advance(seconds); }
  // Pumps until the condition holds (the loopback server answers in real time).
  bool until(const std::function<bool()>& pred) {
    bool done = waitFor(pred);
    app.pump();
    return done;
  }
  bool type(const std::weak_ptr<ui::TextField>& field, const std::string& text) {
    auto f = field.lock();
    return f && automation::typeText(f, text);
  }
  bool tapButton(const std::string& title) {
    auto view = automation::findViewWithText(title);
    return view && automation::tap(view);
  }

  // The texts of the toasts standing in a view: plain black boxes holding exactly one label.
  static std::vector<std::string> toasts(const ui::ViewRef& in) {
    std::vector<std::string> found;
    if (!in) return found;
    for (const auto& view : in->subviews()) {
      double r = 1, g = 1, b = 1, a = 0;
      if (view->className() != "UIView" || view->subviews().size() != 1 || !view->backgroundColor() ||
          !view->backgroundColor()->getRed(&r, &g, &b, &a) || r + g + b != 0 || a != 1)
        continue;
      if (auto label = std::dynamic_pointer_cast<ui::Label>(view->subviews()[0])) found.push_back(label->text());
    }
    return found;
  }
  // Every toast on screen.
  static std::vector<std::string> allToasts() {
    std::vector<std::string> found;
    for (const auto& view : automation::allViews()) {
      auto more = toasts(view);
      found.insert(found.end(), more.begin(), more.end());
    }
    return found;
  }

  // The heights the state table gives the form's parts, in their order.
  static std::vector<double> heights(const std::shared_ptr<ZQLoginView>& f) {
    std::vector<double> out;
    for (auto* c : {&f->loginViewH, &f->registerH, &f->signCodeH, &f->distace, &f->accountViewH, &f->iphoneViewH,
                    &f->welcomeTitleH, &f->progressH, &f->changeBtnH}) {
      auto constraint = c->lock();
      out.push_back(constraint ? constraint->constant() : -1);
    }
    return out;
  }

  std::shared_ptr<ui::Window> gameWindow;
  std::shared_ptr<LoginOutcome> outcome = std::make_shared<LoginOutcome>();
  LoginNeighbourDoubles neighbours;
};

}  // namespace uctest
