// The trade, voucher and message lists against the loopback server: what each asks for, how its
// rows read, where its links lead, the voucher switch, and the message list over the panel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Log.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/ui/Nib.h"
#include "support/platform/BrowserReadings.h"
#include "ui/refresh/ZQRefreshAutoNormalFooter.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/center/lists/ListsFixture.h"
#include "usercenter/center/lists/ZQSuCouponVC.h"
#include "usercenter/center/lists/ZQSuHomeMsgVC.h"
#include "usercenter/center/lists/ZQSuTradeVC.h"
#include "usercenter/center/screens/ScreensFixture.h"

namespace uctest {
namespace {

// scene<T> instantiates the storyboard scene by identifier and shows it only if it casts to T;
// otherwise it returns nullptr.
class ListScreensTest : public ListsTest {
 protected:
  using ListsTest::ListsTest;

  template <class T>
  std::shared_ptr<T> scene(const std::string& identifier) {
    auto screen = std::dynamic_pointer_cast<T>(storyboard()->instantiateViewControllerWithIdentifier(identifier));
    if (screen) show(screen);
    return screen;
  }
};

// The empty script (total_page 0) leaves section 0 with just the header row and section 1 empty.
// The request carries type=ios and page 1. The footer goes straight to no-more-data with
// kNoMoreTitle.
TEST_F(ListScreensTest, TradesAskForIosListingsUnderAHeaderRow) {
  server.setScript("Transaction/lists", [](const UserCenterExchange&) {
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"total_page", 0}, {"now_page", 1}, {"lists", ns::Array()}});
  });
  auto trades = scene<ZQSuTradeVC>("ZQSuTradeVC");
  ASSERT_TRUE(trades);
  settle("Transaction/lists", 1, [trades] { return trades->list()->manager()->tasks().empty(); });
  auto x = server.lastExchange("Transaction/lists");
  EXPECT_EQ(x.text("type"), "ios");
  EXPECT_EQ(x.text("pagecode"), "1");
  auto table = trades->tableView.lock();
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  // The shown footer adds its own height under the list's inset.
  auto shownFooter = trades->list()->footer();
  // The footer's height is subtracted only while the footer is shown, so the list's own bottom
  // inset reads 8 either way.
  EXPECT_EQ(table->contentInset().bottom - (shownFooter->isHidden() ? 0 : shownFooter->frame().size.height), 8);
  // The header row is 82 high and a listing row 125.
  EXPECT_EQ(*trades->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0)), 82);
  EXPECT_EQ(*trades->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(0, 1)), 125);
  auto footer = trades->list()->footer();
  EXPECT_EQ(footer->state(), ZQRefreshStateNoMoreData);
  EXPECT_EQ(footer->stateLabel()->text(), ZQSuTradeVC::kNoMoreTitle);
}

// This uses the server's default listings, with no script. Row cells format the listing time,
// price and server with fixed prefixes.
TEST_F(ListScreensTest, TradeRowsShowTheirPlatformMarksAndOpenTheBoxApp) {
  auto trades = scene<ZQSuTradeVC>("ZQSuTradeVC");
  ASSERT_TRUE(trades);
  settle("Transaction/lists", 1, [trades] { return trades->list()->manager()->tasks().empty(); });
  auto table = trades->tableView.lock();
  auto cell = std::dynamic_pointer_cast<ZQTradeCell>(
      trades->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 1)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->timeL.lock()->text(), "上架时间：2026-12-12");
  EXPECT_EQ(cell->moneyL.lock()->text(), "¥88");
  EXPECT_EQ(cell->serverL.lock()->text(), "区服：一区");

  struct Case {
    const char* devicetype;
    bool android, ios;
    double iosLeft;
  } cases[] = {{"0", true, false, 30}, {"1", false, true, 10}, {"2", true, true, 30}, {"3", true, true, 30},
               {"1", false, true, 10}, {"3", false, true, 30},
               // The platform is a code, read wholly by the marks and their places alike: " 1 " is
               // iOS, "1abc" no platform (it keeps the marks before it).
               {" 1 ", false, true, 10}, {"0", true, false, 30}, {"1abc", true, false, 30}};
  // One cell is reused across all cases, so their order matters. "3" and "1abc" keep the marks set
  // by the case before them, and after "1" the iOS mark's left constraint reads 30 again rather
  // than 10.
  for (const auto& c : cases) {  // one reused cell: "3" keeps the marks before it
    SCOPED_TRACE(c.devicetype);
    auto model = std::make_shared<ZQSuTradeModel>();
    model->devicetype = ns::Value(c.devicetype);
    cell->setModel(model);
    cell->layoutIfNeeded();
    EXPECT_EQ(!cell->anIcon.lock()->isHidden(), c.android);
    EXPECT_EQ(!cell->iosIcon.lock()->isHidden(), c.ios);
    EXPECT_EQ(cell->iosIconLeft.lock()->constant(), c.iosLeft);
  }

  // Without the box app: the download page with the channel; with it: the trade itself.
  ui::EmulatedApps::shared().reset();
  // Row 0 of section 0 is the header, so selecting it opens nothing. Without the box app, a
  // listing opens BoxPage with the channel as ag.
  trades->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath::forRow(0, 0));  // the header row: nothing
  EXPECT_TRUE(testing::browserOpenedURLs().empty());
  trades->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath::forRow(2, 1));
  const std::string download = UserCenterEndpoints::value(UserCenterEndpoint::BoxPage) + "?ag=" +
                               ValueText::textOfValue(ShareVale::sharedInstance()->chanelid());
  EXPECT_EQ(testing::browserOpenedURLs(), std::vector<std::string>{download});
  // With an app answering the "kavoBox" scheme installed, the selected listing's detail URL goes
  // to it. The header's button then opens the trade mode URL, in that order.
  auto box = ui::EmulatedApps::shared().install("box", {"kavoBox"});
  trades->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath::forRow(2, 1));
  table->layoutIfNeeded();
  auto head = std::dynamic_pointer_cast<ZQSuTradeHeadCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(head);
  ASSERT_TRUE(automation::tap(automation::findView<ui::Button>(head)));
  EXPECT_EQ(box->openedURLs(), (std::vector<std::string>{"kavoBox://tradeDetail_102", "kavoBox://tradeMode"}));
}

// The usable list is asked for first, with the player's name. The indicator is as wide as the
// chosen button's title.
TEST_F(ListScreensTest, VoucherSwitchAsksTheOtherListAndMovesTheIndicator) {
  auto coupons = scene<ZQSuCouponVC>("ZQSuCouponVC");
  ASSERT_TRUE(coupons);
  settle("home/getCoupons", 1, [coupons] { return coupons->list()->manager()->tasks().empty(); });
  auto usable = std::dynamic_pointer_cast<ui::Button>(coupons->midView()->viewWithTag(100));
  auto all = std::dynamic_pointer_cast<ui::Button>(coupons->midView()->viewWithTag(101));
  ASSERT_TRUE(usable && all);
  EXPECT_EQ(server.lastExchange("home/getCoupons").text("username"), "player01");
  EXPECT_EQ(coupons->tableView()->rowHeight(), 93);
  EXPECT_EQ(coupons->indicator()->frame().size.width, usable->titleLabel()->frame().size.width);

  // Both the tap on the disabled button and a direct btnClick on the chosen button send nothing,
  // so the handler itself ignores the current choice.
  automation::tap(usable);  // the chosen one (disabled): nothing
  coupons->btnClick(usable);
  app.advance(1);
  EXPECT_EQ(asked("home/getCouponsLog"), 0u);
  EXPECT_EQ(asked("home/getCoupons"), 1u);

  // Switching asks for the log list from page 1, swaps which button is disabled, and centres and
  // resizes the indicator under the new choice.
  ASSERT_TRUE(automation::tap(all));
  settle("home/getCouponsLog", 1, [coupons] { return coupons->list()->manager()->tasks().empty(); });
  EXPECT_EQ(server.lastExchange("home/getCouponsLog").text("pagecode"), "1");
  EXPECT_FALSE(all->isEnabled());
  EXPECT_TRUE(usable->isEnabled());
  EXPECT_EQ(coupons->chooseBtn(), all);
  EXPECT_EQ(coupons->indicator()->center().x, all->center().x);
  EXPECT_EQ(coupons->indicator()->frame().size.width, all->titleLabel()->frame().size.width);
  EXPECT_EQ(coupons->list()->dataSource().size(), 10u);
}

// The usable list's request is parked on the server thread until after "all" is tapped. This
// checks that its late answer changes neither the rows nor the refresh states of the log list.
TEST_F(ListScreensTest, ASwitchWhileTheFirstListIsOnItsWayShowsTheOtherList) {
  // The usable list is held by the server until "all" has been tapped: its late answer belongs
  // to the old choice and must neither keep the other list from being asked nor fill the table.
  auto received = std::make_shared<std::atomic<bool>>(false);
  auto released = std::make_shared<std::atomic<bool>>(false);
  server.setScript("home/getCoupons", [received, released](const UserCenterExchange&) {
    *received = true;
    // The wait is bounded at 3000 × 10 ms = 30 s, so the server thread ends even if the release
    // never comes.
    for (int i = 0; i < 3000 && !*released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ns::Dictionary coupon{{"status", "0"}, {"gamename", "g"}, {"av_time", "t"}, {"use", "0"}, {"coupon_money", "1"}, {"pay_money", "1"}};
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"total_page", 1}, {"now_page", 1}, {"lists", ns::Array{coupon}}});
  });
  auto coupons = scene<ZQSuCouponVC>("ZQSuCouponVC");
  ASSERT_TRUE(coupons);
  // Two pump-and-advance rounds let the header's display pass and its animation fire the first
  // request.
  for (int i = 0; i < 2; ++i) {  // the header's display pass and animation send the first request
    app.pump();
    app.advance(0.5);
  }
  ASSERT_TRUE(until([&] { return received->load(); }));
  auto all = std::dynamic_pointer_cast<ui::Button>(coupons->midView()->viewWithTag(101));
  ASSERT_TRUE(all);
  ASSERT_TRUE(automation::tap(all));
  *released = true;
  settle("home/getCouponsLog", 1, [coupons] { return coupons->list()->manager()->tasks().empty(); });
  ASSERT_TRUE(until([&] { return answered("home/getCoupons") == 1; }));
  // The extra half second gives the stale answer time to be applied if anything would apply it.
  app.advance(0.5);
  EXPECT_EQ(asked("home/getCouponsLog"), 1u);
  EXPECT_EQ(coupons->list()->dataSource().size(), 10u);
  EXPECT_EQ(coupons->list()->header()->state(), ZQRefreshStateIdle);
  EXPECT_EQ(coupons->list()->footer()->state(), ZQRefreshStateIdle);  // 14 in all: more to come
}

// A status of "1" always picks the end image. Otherwise "use" becomes part of the name only when
// it is a plain name: "../../x", "a/b" and "" give no image. " 1 " is trimmed to "1", while "1abc"
// is not "1". The validity and minimum-spend labels are formatted in every case.
TEST_F(ListScreensTest, VoucherStateImagesComeOnlyFromPlainNames) {
  struct Case {
    const char* status;
    const char* use;
    const char* image;
  } cases[] = {{"1", "0", "ZQ_suCouponState_end.png"}, {"1", "../../x", "ZQ_suCouponState_end.png"},
               {"0", "0", "ZQ_suCouponState_0.png"},   {"0", "1", "ZQ_suCouponState_1.png"},
               {"0", "../../x", ""},                   {"0", "a/b", ""}, {"0", "", ""},
               // The status is a code, read wholly.
               {" 1 ", "0", "ZQ_suCouponState_end.png"}, {"1abc", "0", "ZQ_suCouponState_0.png"}};
  // The cell is the nib's first top-level object, loaded from the SDK bundle with no owner.
  auto cell = std::dynamic_pointer_cast<ZQSuCouponCell>(
      ui::Nib::nibWithName("ZQSuCouponCell", ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()))
          ->instantiateWithOwner(nullptr, ns::Dictionary())[0]);
  ASSERT_TRUE(cell);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.use);
    auto model = std::make_shared<ZQSuCouponModel>();
    model->status = ns::Value(c.status);
    model->use = ns::Value(c.use);
    model->av_time = ns::Value("2026-12-31");
    model->pay_money = ns::Value("100");
    EXPECT_EQ(ZQSuCouponCell::stateImageName(*model), c.image);
    cell->setModel(model);
    EXPECT_EQ(cell->stateImageView.lock()->image() != nullptr, std::string(c.image) != "");
    EXPECT_EQ(cell->timeL.lock()->text(), "· 有效期：2026-12-31");
    EXPECT_EQ(cell->moneyL.lock()->text(), "· 满100元可用");
  }
}

// This fixture uses ScreensTest rather than ListsTest, so it can open the whole center and reach
// its home screen and sub-pages.
class MessageListTest : public ScreensTest {
 protected:
  using ScreensTest::ScreensTest;
};

TEST_F(MessageListTest, MoreNewsSlidesTheListInAndARowOpensItsPage) {
  // The script answers three rows of two pages and echoes back the num it was sent.
  server.setScript("News/lists", [](const UserCenterExchange& x) {
    ns::Array lists;
    for (int i = 0; i < 3; ++i)
      lists.addObject(ns::Dictionary{{"tag", "公告"}, {"post_title", "标题"}, {"url", "about:blank"}, {"time", "t"}, {"pic", ""}});
    return UserCenterAnswer::plainJSON(
        ns::Dictionary{{"total_page", 2}, {"now_page", 1}, {"lists", lists}, {"num", x.text("num")}});
  });
  auto center = openCenter();
  ASSERT_TRUE(center);
  const auto before = server.exchangesFor("News/lists").size();
  ui::View::clearRecordedAnimations();
  // The more button adds the message list as a sub-page, slid in by a 0.8 s spring with damping
  // 1.0, and loads page 1 with num 10 without a pull-down.
  ASSERT_TRUE(automation::tap(home(center)->moreBtn.lock()));
  auto list = subPage<ZQSuHomeMsgVC>(center);
  ASSERT_TRUE(list);
  auto records = ui::View::recordedAnimations();
  ASSERT_FALSE(records.empty());  // slid in from 300 pt by a spring of 0.8 s
  EXPECT_EQ(records.back()->duration, 0.8);
  EXPECT_EQ(records.back()->springDamping, 1.0);
  until([&] { return server.exchangesFor("News/lists").size() > before && list->list()->manager()->tasks().empty(); });
  app.pump();
  auto x = server.lastExchange("News/lists");
  EXPECT_EQ(x.text("num"), "10");
  EXPECT_EQ(x.text("pagecode"), "1");
  EXPECT_NE(list->list()->header()->state(), ZQRefreshStateRefreshing);  // no pull-down at the first load
  EXPECT_EQ(list->list()->dataSource().size(), 3u);
  EXPECT_EQ(list->list()->footer()->state(), ZQRefreshStateIdle);  // fewer than 10 rows: still more pages
  EXPECT_EQ(list->view()->transform(), cg::AffineTransform::identity());

  // Selecting a row opens a web sub-page titled 消息详情 at the row's url.
  list->tableViewDidSelectRowAtIndexPath(list->tableView.lock(), ui::IndexPath::forRow(0, 0));
  auto page = subPage(center);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->name(), "消息详情");
  EXPECT_EQ(page->url(), "about:blank");

  // goBack sets the 300-point offset at once and removes the list only when the 0.8 s slide ends.
  // After 0.7 s it is still attached; after 0.9 s it is gone.
  list->goBack();
  EXPECT_EQ(list->view()->transform(), cg::AffineTransform::makeTranslation(300, 0));
  app.advance(0.7);
  EXPECT_TRUE(list->parentViewController());  // still sliding out
  app.advance(0.2);
  EXPECT_FALSE(list->parentViewController());
  EXPECT_FALSE(list->view()->superview());
}

}  // namespace
}  // namespace uctest
