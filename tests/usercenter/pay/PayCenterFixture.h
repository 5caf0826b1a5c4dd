// The pay center on one emulated device: the SDK bundle installed, a logged-in player whose pay
// world (balances, pay ways, discount, coupons) lives on the loopback user-center server, a
// double for the floating ball, and helpers that open the pay center as the facade does, tap its
// rows and buttons, let time pass on the manual clock and read what it shows and reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "support/ui/BackButton.h"
#include "support/usercenter/AnswerGate.h"
#include "support/usercenter/UserCenterPayWorld.h"
#include "usercenter/account/LoginNeighbourDoubles.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/net/CXRSdpNetTool.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/pay/screens/ZQNewPayVC.h"
#include "usercenter/pay/screens/ZQPayOrderSlots.h"

namespace uctest {

// What the pay center reported to the game.
struct PayOutcome {
  struct Success {
    std::string message, money;
    bool operator==(const Success&) const = default;
  };
  struct Failure {
    std::string message, code, money;
    bool operator==(const Failure&) const = default;
  };
  std::vector<Success> successes;
  std::vector<Failure> failures;
  // What the game does on hearing a success (its next order, say).
  std::function<void()> afterSuccess;
};

inline std::ostream& operator<<(std::ostream& os, const PayOutcome::Success& s) {
  return os << "success(" << s.message << ", " << s.money << ")";
}
inline std::ostream& operator<<(std::ostream& os, const PayOutcome::Failure& f) {
  return os << "failure(" << f.message << ", " << f.code << ", " << f.money << ")";
}

inline std::string payText(const ns::Value& value) {
  return value.isString() ? value.str() : value.isNil() ? std::string("(nil)") : value.description();
}

class PayCenterTest : public UserCenterScreenTest {
 public:
  static constexpr const char* kUser = "player01";

 protected:
  using UserCenterScreenTest::UserCenterScreenTest;

  void SetUp() override {
    UserCenterScreenTest::SetUp();
    // The player is logged in: every entry belongs to this session.
    ZQLoginSession::begin(kUser, "sid-1");
    ZQLoginSession::chooseSubAccount("player01_1");
    world().setCoins(kUser, 100);
    world().setVouchers(kUser, 12.5);
    // Logged in, the ball out: what the pay center does to it is what the double records.
    ball.ballExists = true;
    ZQFloatingBallOwner::shared().sessionChanged();
    ball.events.clear();
  }

  void TearDown() override {
    world().releaseHeld();
    if (auto open = ZQNewPayVC::openPayVC()) open->pause();
    app.advance(1);
    waitFor(idle, 5);
    server.stop();
    waitFor(idle, 5);
    ui::EmulatedApps::shared().reset();
    UserCenterScreenTest::TearDown();
  }

  static bool idle() { return NSObjectZQPayAPI::payClientsIdle() && sessionsIdle(); }

  UserCenterPayWorld& world() { return server.payWorld(); }

  // Enters an order through the facade, as the game does; its outcome goes to `into`.
  static void enterOrder(const std::shared_ptr<PayOutcome>& into, const std::string& roleId, const std::string& serverId,
                         const std::string& money, const std::string& cpExtend, const std::string& productName,
                         const std::string& productDesc) {
    ZQNewPayVC::loadToPayVCWithroleid(
        roleId, serverId, money, cpExtend, productName, productDesc, ZQLoginSession::loggedInNow(),
        [into](const ns::Value& message, const ns::Value& amount) {
          into->successes.push_back({payText(message), payText(amount)});
          if (into->afterSuccess) into->afterSuccess();
        },
        [into](const ns::Value& message, long code, const ns::Value& amount) {
          into->failures.push_back({payText(message), std::to_string(code), payText(amount)});
        });
  }
  // The game's next order (role-8, "1").
  static void enterNextOrder(const std::shared_ptr<PayOutcome>& into) {
    enterOrder(into, "role-8", "server-9", "1", "again", "10元宝", "十元宝");
  }

  // The facade's entry; nullptr when no pay center opened. Waits for the pay ways to arrive.
  std::shared_ptr<ZQNewPayVC> open(const std::string& money = "6.00") {
    const std::size_t before = server.exchangesFor("pay/getPayWayios").size();
    enterOrder(outcome, "role-7", "server-3", money, "ext-42", "60元宝", "六十元宝");
    app.advance(1);
    auto vc = ZQNewPayVC::openPayVC();
    if (!vc) return nullptr;
    until([&] { return server.exchangesFor("pay/getPayWayios").size() > before && !vc->hud(); });
    app.advance(1);
    return vc;
  }

  // Pumps until the condition holds (the loopback server answers in real time).
  bool until(const std::function<bool()>& pred) {
    bool done = waitFor(pred);
    app.pump();
    return done;
  }
  // Waits until `count` exchanges of a path arrived and their answers were handled.
  bool exchanged(const std::string& path, std::size_t count) {
    bool arrived = until([&] { return server.exchangesFor(path).size() >= count; });
    return until(idle) && arrived;
  }

  static std::string text(const std::weak_ptr<ui::Label>& label) {
    auto l = label.lock();
    return l ? l->text() : "(no label)";
  }
  static bool tapButton(const std::weak_ptr<ui::Button>& button) {
    auto b = button.lock();
    return b && automation::tap(b);
  }
  // The back item of a screen's navigation item.
  static bool tapBack(const ui::ViewControllerRef& controller) { return testing::tapBack(controller); }
  // Holds each answer of the path until the gate opens; then the pay world answers, or `answer`.
  std::shared_ptr<AnswerGate> holdAnswers(const std::string& path, std::optional<UserCenterAnswer> answer = std::nullopt) {
    auto gate = std::make_shared<AnswerGate>();
    server.setScript(path, [this, gate, answer](const UserCenterExchange& x) {
      gate->hold();
      auto made = answer ? *answer : *world().answer(x, server.apiBase());
      gate->answered();
      return made;
    });
    return gate;
  }
  // Taps back while an order request is held: the pay center stays, says the order is being
  // processed, and reports nothing.
  void expectBackRefused(const std::shared_ptr<ZQNewPayVC>& vc) {
    ASSERT_TRUE(tapBack(vc));
    const auto shown = toasts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string("订单处理中，请稍候")), shown.end());
    app.advance(1);
    EXPECT_EQ(ZQNewPayVC::openPayVC(), vc);
    EXPECT_TRUE(outcome->failures.empty());
  }

  // Lets the last question to the server (asked when the player leaves without a confirmation)
  // come back, and the pay center go.
  void settle() {
    until(idle);
    app.advance(1);
  }
  // Leaves by one of the result card's buttons.
  bool leaveByCard(const std::string& title = "返回游戏") {
    auto button = automation::findViewWithText(title);
    if (!button || !automation::tap(button)) return false;
    settle();
    return true;
  }

  // Pays by the chosen row: taps the row and the pay button.
  bool payBy(const std::shared_ptr<ZQNewPayVC>& vc, const std::weak_ptr<ui::Button>& row) {
    return tapButton(row) && tapButton(vc->payBtn);
  }

  // The texts of the toasts on screen.
  static std::vector<std::string> toasts() {
    std::vector<std::string> found;
    for (const auto& view : automation::allViews()) {
      double r = 1, g = 1, b = 1, a = 0;
      if (view->className() != "UIView" || view->subviews().size() != 1 || !view->backgroundColor() ||
          !view->backgroundColor()->getRed(&r, &g, &b, &a) || r + g + b != 0 || a != 1)
        continue;
      if (auto label = std::dynamic_pointer_cast<ui::Label>(view->subviews()[0])) found.push_back(label->text());
    }
    return found;
  }

  // The result card's text when the card is on screen, else "".
  static std::string cardText(const std::shared_ptr<ZQNewPayVC>& vc) {
    auto card = vc ? vc->noticeView() : nullptr;
    if (!card || !card->superview() || !card->superview()->superview()) return "";
    auto label = card->statusL();
    return label ? label->text() : "";
  }

  std::shared_ptr<PayOutcome> outcome = std::make_shared<PayOutcome>();
  LoginNeighbourDoubles ball;
};

}  // namespace uctest
