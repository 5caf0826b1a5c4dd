// The user centre's screens belong to the login they were opened under. For every screen that
// asks the server for the player's own things, and every road by which its login ends (a logout,
// the account switch and another account, another account's login, the same account again):
// its request names the account it was opened for, its answer arriving after the login ended
// shows nothing, and asking again afterwards sends nothing, naming neither account.
#include <gtest/gtest.h>

#include "platform/automation/UiQuery.h"
#include "support/usercenter/AnswerGate.h"
#include "usercenter/account/ZenqSDK.h"
#include "usercenter/center/lists/ListsFixture.h"
#include "usercenter/center/lists/ZQGiftCells.h"
#include "usercenter/center/lists/ZQSuCouponVC.h"
#include "usercenter/center/lists/ZQWelfareBaseVC.h"
#include "usercenter/center/screens/ZQSuHomeVC.h"
#include "usercenter/center/screens/ZQSuspendVC.h"

namespace uctest {
namespace {

UserCenterAnswer homeAnswer() {
  ns::Dictionary uinfo{{"nicename", "大侠"}, {"avatar", ""}, {"money", 120}, {"djq", "30"}};
  return UserCenterAnswer::plainJSON(ns::Dictionary{
      {"a", "1"}, {"c", ns::Dictionary{{"uinfo", uinfo}, {"post", ns::Dictionary{}}, {"ginfo", ns::Dictionary{}}}}});
}

UserCenterAnswer countsAnswer() {
  ns::Dictionary counts{{"posts", ns::Dictionary{{"log", 5}}}, {"card", ns::Dictionary{{"total", 5}, {"log", 5}}}};
  return UserCenterAnswer::plainJSON(ns::Dictionary{{"a", "1"}, {"c", counts}});
}

UserCenterAnswer oneRow(ns::Dictionary row) {
  return UserCenterAnswer::plainJSON(
      ns::Dictionary{{"total_page", 1}, {"now_page", 1}, {"lists", ns::Array{ns::Value(std::move(row))}}});
}

// A screen as the test drives it.
struct Opened {
  std::function<void()> askAgain;      // the screen's own way of asking once more
  std::function<std::string()> shown;  // what the player sees of the answers
  std::function<bool()> idle;          // none of its requests is on its way
};

class ScreensOfAnEndedLoginTest : public ListsTest {
 protected:
  void TearDown() override {
    for (auto& held : helds_) held->open();
    ListsTest::TearDown();
  }

  std::shared_ptr<AnswerGate> hold(const std::string& path, UserCenterAnswer answer) {
    auto held = std::make_shared<AnswerGate>();
    helds_.push_back(held);
    server.setScript(path, [held, answer](const UserCenterExchange&) {
      held->hold();
      return answer;
    });
    return held;
  }

  // Runs the display pass and the refresh controls' animations until `pred` holds.
  bool drive(const std::function<bool()>& pred) {
    for (int i = 0; i < 200 && !pred(); ++i) {
      app.pump();
      app.advance(0.25);
      waitFor(pred, 0.05);
    }
    return pred();
  }

  template <class T>
  std::shared_ptr<T> scene(const std::string& identifier) {
    return std::dynamic_pointer_cast<T>(storyboard()->instantiateViewControllerWithIdentifier(identifier));
  }

  // The screens of the table (reached by pointer from the test's body).
 public:
  Opened homeTab() {
    auto home = scene<ZQSuHomeVC>("ZQSuHomeVC");
    show(home);
    keep_ = home;
    return {[home] { home->loadData(); },
            [home] { return home->nameL.lock()->text() + "|" + std::to_string(home->msgData().size()); },
            [home] { return home->manager()->tasks().empty(); }};
  }

  Opened centreCounts() {
    auto centre = scene<ZQSuspendVC>("ZQSuspendVC");
    centre->setLogin(ZQLoginSession::loggedInNow());
    window->rootViewController()->presentViewController(centre, false);
    keep_ = centre;
    return {[centre] { centre->showRedCount(); },
            [centre] {
              return std::string(centre->homeRed.lock()->isHidden() ? "-" : "home") + "|" +
                     (centre->welfareRed.lock()->isHidden() ? "-" : "welfare");
            },
            [centre] { return centre->manager()->tasks().empty(); }};
  }

  Opened giftList() {
    auto page = std::make_shared<ZQWelfareBaseVC>();
    show(page);
    keep_ = page;
    return {[page] { page->list()->loadNewData(); }, [page] { return std::to_string(page->list()->dataSource().size()); },
            [page] { return page->list()->manager()->tasks().empty(); }};
  }

  Opened voucherList() {
    auto page = scene<ZQSuCouponVC>("ZQSuCouponVC");
    show(page);
    keep_ = page;
    return {[page] { page->list()->loadNewData(); }, [page] { return std::to_string(page->list()->dataSource().size()); },
            [page] { return page->list()->manager()->tasks().empty(); }};
  }

  // The gift list, answered while the login lasts; then the claim of its first pack.
  Opened giftClaim() {
    auto page = std::make_shared<ZQWelfareBaseVC>();
    show(page);
    keep_ = page;
    drive([&] { return page->list()->dataSource().size() == 3 && page->list()->manager()->tasks().empty(); });
    auto claim = [page] {
      auto cell = std::dynamic_pointer_cast<ZQGetGiftCell>(
          page->tableViewCellForRowAtIndexPath(page->tableView(), ui::IndexPath::forRow(0, 0)));
      if (cell) cell->btnClick(cell->getBtn.lock());
    };
    claim();
    return {claim,
            [this, page] {
              return std::string(automation::findViewWithText("领取成功", page->view()) ? "told" : "-") + "|" +
                     std::to_string(asked("Card/lists"));
            },
            [] { return NetWorkManager::sharedInstance()->tasks().empty(); }};
  }

 protected:
  std::vector<std::shared_ptr<AnswerGate>> helds_;
  ui::ViewControllerRef keep_;
};

TEST_F(ScreensOfAnEndedLoginTest, AScreenAsksOnlyForItsOwnLoginAndShowsNothingAfterItEnds) {
  struct Row {
    const char* name;
    const char* path;
    const char* accountKey;
    UserCenterAnswer answer;
    Opened (ScreensOfAnEndedLoginTest::*open)();
  };
  const std::vector<Row> rows = {
      {"home tab", "Home/index", "username", homeAnswer(), &ScreensOfAnEndedLoginTest::homeTab},
      {"centre's counts", "Home/number", "username", countsAnswer(), &ScreensOfAnEndedLoginTest::centreCounts},
      {"gift list", "Card/lists", "username",
       oneRow({{"ID", "9"}, {"name", "礼包"}, {"excerpt", "x"}, {"getstatus", "0"}, {"code", ""}, {"part_num", "1"},
               {"percentage", "5"}, {"instructions", "i"}}),
       &ScreensOfAnEndedLoginTest::giftList},
      {"voucher list", "home/getCoupons", "username",
       oneRow({{"status", "0"}, {"gamename", "g"}, {"av_time", "t"}, {"use", "0"}, {"coupon_money", "1"}, {"pay_money", "9"}}),
       &ScreensOfAnEndedLoginTest::voucherList},
      {"gift claim", "Card/receive", "username", UserCenterAnswer::coded(ns::Dictionary{{"a", "1"}, {"b", "领取成功"}}),
       &ScreensOfAnEndedLoginTest::giftClaim},
  };
  struct Road {
    const char* name;
    std::function<void()> go;
  };
  const std::vector<Road> roads = {
      {"logout", [] { ZenqSDK::LoginOut(); }},
      {"account switch, then another account",
       [] {
         ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch");
         ZQLoginSession::begin("player02", "sid-2");
       }},
      {"another account's login", [] { ZQLoginSession::begin("player02", "sid-2"); }},
      {"the same account again",
       [] {
         ZQLoginSession::end(ZQLoginSession::loggedInNow(), "account switch");
         ZQLoginSession::begin("player01", "sid-3");
       }},
  };
  server.addAccount(UserCenterAccount{.name = "player02", .password = "pw-002"});
  for (const auto& row : rows) {
    for (const auto& road : roads) {
      SCOPED_TRACE(std::string(row.name) + " x " + road.name);
      ZQLoginSession::begin("player01", "sid-1");
      server.clearScripts();
      server.clearLog();
      auto held = hold(row.path, row.answer);
      Opened screen = (this->*row.open)();
      ASSERT_TRUE(drive([&] { return held->arrived(); }));
      const std::string before = screen.shown();

      road.go();
      held->open();
      ASSERT_TRUE(until([&] { return screen.idle() && answersHandedOver(); }));
      for (int i = 0; i < 4; ++i) {
        app.pump();
        app.advance(0.5);
      }
      EXPECT_EQ(screen.shown(), before) << "a late answer reached the screen";

      screen.askAgain();
      EXPECT_TRUE(screen.idle()) << "the screen of an ended login asked again";
      app.pump();
      // (the server logs a request once it is answered)
      EXPECT_EQ(server.exchangesFor(row.path).size(), 1u);
      EXPECT_EQ(server.lastExchange(row.path).text(row.accountKey), "player01");

      if (auto presented = window->rootViewController()->presentedViewController())
        presented->dismissViewControllerAnimated(false);
      for (const auto& child : window->rootViewController()->childViewControllers()) {
        child->view()->removeFromSuperview();
        child->removeFromParentViewController();
      }
      keep_.reset();
      ASSERT_TRUE(until([] { return CenterTest::idle(); }));
    }
  }
}

}  // namespace
}  // namespace uctest
