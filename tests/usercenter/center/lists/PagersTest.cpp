// The server-open and welfare tabs against the loopback server: which page asks for what and
// when, the tab strip following taps and swipes, and the gift packs' rows, claim and copy.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/AlertController.h"
#include "support/usercenter/AnswerGate.h"
#include "support/text/AnswerCodeTexts.h"
#include "support/usercenter/ListRoutes.h"
#include "usercenter/center/lists/ListsFixture.h"
#include "usercenter/center/lists/ZQGiftCells.h"
#include "usercenter/center/lists/ZQKaifuBaseVC.h"
#include "usercenter/center/lists/ZQListPager.h"
#include "usercenter/center/lists/ZQSuCouponVC.h"
#include "usercenter/center/lists/ZQWelfareBaseVC.h"

namespace uctest {
namespace {

// Builds the pagers from the "ZQSuspendVC" storyboard and shows them as the container would.
class PagersTest : public ListsTest {
 protected:
  using ListsTest::ListsTest;

  // If the identifier gives a controller of another type, the cast yields null and nothing is
  // shown. The tests assert on the result.
  template <class T>
  std::shared_ptr<T> pager(const std::string& identifier) {
    auto screen = std::dynamic_pointer_cast<T>(storyboard()->instantiateViewControllerWithIdentifier(identifier));
    if (screen) show(screen);
    return screen;
  }

  // Is false while any server-open or welfare child page still has a task in its list's manager,
  // or while the shared NetWorkManager has any task. The lambda holds the pager by value, so the
  // pager stays alive while the lambda is used.
  static std::function<bool()> idle(const std::shared_ptr<ZQListPager>& pager) {
    return [pager] {
      for (const auto& child : pager->childViewControllers()) {
        if (auto page = std::dynamic_pointer_cast<ZQKaifuBaseVC>(child); page && !page->list()->manager()->tasks().empty())
          return false;
        if (auto page = std::dynamic_pointer_cast<ZQWelfareBaseVC>(child); page && !page->list()->manager()->tasks().empty())
          return false;
      }
      return NetWorkManager::sharedInstance()->tasks().empty();
    };
  }

  // Segment views are found by tag, starting at ZQTab::kFirstSegmentTag, so index 1 is the second
  // segment.
  static ui::ViewRef segment(const std::shared_ptr<ZQSuKaiFuVC>& pager, long index) {
    return pager->tabView()->viewWithTag(ZQTab::kFirstSegmentTag + index);
  }

  // A segment counts as selected when its background's red is 1 and its green is within 1e-6 of
  // 127/255. Blue is not checked. A segment with no colour, or one whose components cannot be
  // read, is not selected.
  static bool segmentSelected(const std::shared_ptr<ZQSuKaiFuVC>& pager, long index) {
    double r = 0, g = 0, b = 0, a = 0;
    auto colour = segment(pager, index)->backgroundColor();
    return colour && colour->getRed(&r, &g, &b, &a) && r == 1 && std::abs(g - 127 / 255.0) < 1e-6;
  }
};

// Only the first page asks on display, with is_display 1. The second page asks with is_display 0
// only after its segment is tapped.
TEST_F(PagersTest, ServerOpenPagerLoadsTheOpenedServersOnlyWhenShownByATap) {
  auto kaifu = pager<ZQSuKaiFuVC>("ZQSuKaiFuVC");
  ASSERT_TRUE(kaifu);
  settle("Server/lists", 1, idle(kaifu));
  auto tab = kaifu->tabView();
  EXPECT_EQ(tab->frame(), cg::Rect(0, 0, 150, 30));
  EXPECT_EQ(tab->layer()->cornerRadius(), 15);
  EXPECT_EQ(tab->lineWidth(), 1);
  EXPECT_EQ(automation::textOf(segment(kaifu, 0)), "即将开服");
  EXPECT_EQ(automation::textOf(segment(kaifu, 1)), "已开服");
  auto scroll = kaifu->scrollView.lock();
  EXPECT_EQ(scroll->contentSize(), (cg::Size{600, 0}));
  EXPECT_EQ(asked("Server/lists", "is_display"), std::vector<std::string>{"1"});

  ASSERT_TRUE(automation::tap(segment(kaifu, 0)));  // the shown page: nothing
  // Advances the manual clock one second so that any scroll animation has ended before the offset
  // is read.
  app.advance(1);
  EXPECT_EQ(scroll->contentOffset().x, 0);

  // Tapping the second segment scrolls by one bounds width and makes the second page's first
  // request.
  ASSERT_TRUE(automation::tap(segment(kaifu, 1)));
  settle("Server/lists", 2, idle(kaifu));
  EXPECT_EQ(kaifu->tabIndex(), 1u);
  EXPECT_EQ(scroll->contentOffset().x, scroll->bounds().size.width);
  EXPECT_EQ(asked("Server/lists", "is_display"), (std::vector<std::string>{"1", "0"}));

  // Shown pages stay: going back and forth asks nothing more.
  ASSERT_TRUE(automation::tap(segment(kaifu, 0)));
  app.advance(1);
  ASSERT_TRUE(automation::tap(segment(kaifu, 1)));
  app.advance(1);
  // Waits until every list and the shared manager are idle, so a late third request would be
  // counted.
  until(idle(kaifu));
  EXPECT_EQ(asked("Server/lists"), 2u);
}

TEST_F(PagersTest, ASwipeShowsTheOpenedServersAndMovesTheStrip) {
  auto kaifu = pager<ZQSuKaiFuVC>("ZQSuKaiFuVC");
  ASSERT_TRUE(kaifu);
  settle("Server/lists", 1, idle(kaifu));
  auto scroll = kaifu->scrollView.lock();
  const double width = scroll->bounds().size.width;
  // Across the list on the page: the list leaves a sideways swipe to the pager.
  const double y = 100;
  // Drags from 10 points short of the right edge to x 10 at the same height, nearly a whole page
  // to the left.
  ASSERT_TRUE(automation::drag(scroll, cg::Point{width - 10, y}, cg::Point{10, y}));
  settle("Server/lists", 2, idle(kaifu));
  EXPECT_EQ(scroll->contentOffset().x, width);
  EXPECT_EQ(kaifu->tabIndex(), 1u);
  EXPECT_TRUE(segmentSelected(kaifu, 1));
  EXPECT_FALSE(segmentSelected(kaifu, 0));
  EXPECT_EQ(asked("Server/lists", "is_display"), (std::vector<std::string>{"1", "0"}));
}

// The welfare pager has a single child and no ZQTab. Its first request carries the user name and
// page 1.
TEST_F(PagersTest, WelfarePagerHoldsTheGiftPageAlone) {
  auto welfare = pager<ZQSuWelfareVC>("ZQSuWelfareVC");
  ASSERT_TRUE(welfare);
  settle("Card/lists", 1, idle(welfare));
  EXPECT_EQ(welfare->scrollView.lock()->contentSize(), (cg::Size{296, 0}));
  EXPECT_FALSE(automation::findView<ZQTab>(welfare->view()));
  auto x = server.lastExchange("Card/lists");
  EXPECT_EQ(x.text("username"), "player01");
  EXPECT_EQ(x.text("pagecode"), "1");
  ASSERT_EQ(welfare->childViewControllers().size(), 1u);
  auto gifts = std::dynamic_pointer_cast<ZQWelfareBaseVC>(welfare->childViewControllers()[0]);
  ASSERT_TRUE(gifts);
  // No script is set for "Card/lists" here, so the three rows come from the server's own answer.
  EXPECT_EQ(gifts->list()->dataSource().size(), 3u);
}

// codeRow says whether the row should be a copy cell. enabled and disabledTitle describe the claim
// button. bar is the width of lineView, and residue is the remaining-share label.
struct GiftCase {
  const char* name;
  ns::Dictionary pack;
  bool codeRow;
  bool enabled;
  std::string disabledTitle;
  double bar;
  std::string residue;
};

TEST_F(PagersTest, GiftRowsFollowCodeStatusAndShare) {
  // Only status, code and share vary between cases. part_num 12 is what the count label shows in
  // every claim row.
  auto pack = [](const char* status, const char* code, const char* percentage) {
    return ns::Dictionary{{"ID", "7"}, {"name", "新手礼包"}, {"excerpt", "金币x100"}, {"getstatus", status},
                          {"code", code}, {"part_num", "12"}, {"percentage", percentage}, {"instructions", "兑换"}};
  };
  // The bar is 1.5 points per percent, so 35 gives 52.5. A share of "1e400" gives 150, the same as
  // 100, and "35abc" gives 0. Any non-empty code gives a copy row whatever the status.
  const GiftCase cases[] = {
      {"open", pack("0", "", "35"), false, true, "", 52.5, "剩余:35%"},
      {"claimed without code", pack("1", "", "35"), false, false, "已领取", 52.5, "剩余:35%"},
      // The status is a flag, read wholly.
      {"claimed, in blanks", pack(" 1 ", "", "35"), false, false, "已领取", 52.5, "剩余:35%"},
      {"status with letters", pack("1abc", "", "35"), false, true, "", 52.5, "剩余:35%"},
      // The share is read wholly as a number from 0 to 100, never by its leading digits.
      {"share with letters", pack("0", "", "35abc"), false, true, "", 0, "剩余:35abc%"},
      {"share beyond a number", pack("0", "", "1e400"), false, true, "", 150, "剩余:1e400%"},
      {"none left", pack("0", "", "0"), false, false, "已抢完", 0, "剩余:0%"},
      {"claimed and none left", pack("1", "", "0"), false, false, "已领取", 0, "剩余:0%"},
      {"code whatever the status", pack("0", "ABC", "35"), true, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The script captures c by reference, which is fine because it only answers during this
    // iteration.
    server.setScript("Card/lists", [&](const UserCenterExchange&) {
      return UserCenterAnswer::plainJSON(
          ns::Dictionary{{"total_page", 1}, {"now_page", 1}, {"lists", ns::Array{c.pack}}});
    });
    auto page = std::make_shared<ZQWelfareBaseVC>();
    // The logs are not cleared between cases, so each case waits for one request more than the
    // count before it.
    const auto before = asked("Card/lists");
    show(page);
    settle("Card/lists", before + 1, [page] { return page->list()->manager()->tasks().empty(); });
    auto table = page->tableView();
    auto cell = page->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0));
    auto model = page->list()->row<ZQSuGiftModel>(0);
    ASSERT_TRUE(model);
    // The claim row's height is exactly getCodeH(), and the copy row is 14.5 shorter. With
    // getCodeH() at 120, excerpt is 21, the claim row is 120 and the copy row is 105.5.
    const double excerpt = model->getCodeH() - 99;
    if (c.codeRow) {
      auto row = std::dynamic_pointer_cast<ZQCopyGiftCell>(cell);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->codeL.lock()->text(), "ABC");
      EXPECT_EQ(*page->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0)), excerpt + 84.5);
    } else {
      auto row = std::dynamic_pointer_cast<ZQGetGiftCell>(cell);
      ASSERT_TRUE(row);
      auto button = row->getBtn.lock();
      EXPECT_EQ(button->isEnabled(), c.enabled);
      // value_or("") makes an unset disabled title compare as the empty string.
      if (!c.enabled) { EXPECT_EQ(button->titleForState(ui::ControlStateDisabled).value_or(""), c.disabledTitle); }
      EXPECT_EQ(row->lineView.lock()->frame().size.width, c.bar);
      EXPECT_EQ(row->residueL.lock()->text(), c.residue);
      EXPECT_EQ(row->countL.lock()->text(), "已有12人领取");
      EXPECT_EQ(*page->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0)), excerpt + 99);
    }
    page->view()->removeFromSuperview();
    page->removeFromParentViewController();
  }
}

// A claim's "a" is read as the home tab and the counts read it (see their tests): only a code
// that is wholly 1 reloads the list; "1abc", true or 1.9 are refusals.
class GiftClaimCodeTest : public PagersTest, public ::testing::WithParamInterface<answertexts::CodeText> {};

// Each parameter's value is sent as the claim's "a". Only a parameter whose code is 1 should
// trigger a second list request.
TEST_P(GiftClaimCodeTest, OnlyAWholeOneReloadsTheList) {
  const ns::Value a = GetParam().value;
  const bool success = GetParam().code == 1;
  server.setScript("Card/lists", [](const UserCenterExchange&) {
    ns::Dictionary pack{{"ID", "7"}, {"name", "礼包"}, {"excerpt", "x"}, {"getstatus", "0"}, {"code", ""},
                        {"part_num", "1"}, {"percentage", "50"}, {"instructions", "兑换"}};
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"total_page", 1}, {"now_page", 1}, {"lists", ns::Array{pack}}});
  });
  server.setScript("Card/receive", [a](const UserCenterExchange&) {
    return UserCenterAnswer::coded(ns::Dictionary{{"a", a}, {"b", "已领取"}});
  });
  auto page = std::make_shared<ZQWelfareBaseVC>();
  show(page);
  settle("Card/lists", 1, [page] { return page->list()->manager()->tasks().empty(); });
  auto cell = std::dynamic_pointer_cast<ZQGetGiftCell>(
      page->tableViewCellForRowAtIndexPath(page->tableView(), ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  cell->btnClick(cell->getBtn.lock());
  // First waits for the claim's answer, then pumps once. The second wait then covers a reload
  // request, if one was made.
  until([&] { return asked("Card/receive") == 1 && CenterTest::idle(); });
  app.pump();
  until([page] { return page->list()->manager()->tasks().empty() && CenterTest::idle(); });
  // The answer's "b" text appears whether or not the claim was granted.
  EXPECT_TRUE(automation::findViewWithText("已领取", page->view()));
  EXPECT_EQ(asked("Card/lists"), success ? 2u : 1u);
  page->view()->removeFromSuperview();
}

// Each instantiated test is named by the parameter's id.
INSTANTIATE_TEST_SUITE_P(CodeTexts, GiftClaimCodeTest, ::testing::ValuesIn(answertexts::codeTexts()),
                         [](const ::testing::TestParamInfo<answertexts::CodeText>& info) { return info.param.id; });

TEST_F(PagersTest, AClaimToastsTheServersTextAndReloadsOnlyWhenGranted) {
  // Written and read by the server's threads and the test's.
  std::atomic<bool> claimed{false};
  // Once a claim has been granted, the list answers with the pack claimed and the code "CODE-7".
  // The next list request then yields a copy row.
  server.setScript("Card/lists", [&](const UserCenterExchange&) {
    ns::Dictionary pack{{"ID", "7"}, {"name", "礼包"}, {"excerpt", "x"}, {"getstatus", claimed ? "1" : "0"},
                        {"code", claimed ? "CODE-7" : ""}, {"part_num", "1"}, {"percentage", "50"}, {"instructions", "兑换"}};
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"total_page", 1}, {"now_page", 1}, {"lists", ns::Array{pack}}});
  });
  std::atomic<bool> grant{false};
  server.setScript("Card/receive", [&](const UserCenterExchange& x) {
    const bool granted = grant;
    // claimed is set only for card 7 and the user "player01". A claim sent with other fields
    // leaves the list unclaimed, and the copy-row assertion below fails.
    claimed = granted && x.text("cardid") == "7" && x.text("username") == "player01";
    return UserCenterAnswer::coded(ns::Dictionary{{"a", granted ? "1" : "0"}, {"b", granted ? "领取成功" : "已被领完"}});
  });
  auto page = std::make_shared<ZQWelfareBaseVC>();
  show(page);
  settle("Card/lists", 1, [page] { return page->list()->manager()->tasks().empty(); });
  auto claim = [&] {
    auto cell = std::dynamic_pointer_cast<ZQGetGiftCell>(
        page->tableViewCellForRowAtIndexPath(page->tableView(), ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    cell->btnClick(cell->getBtn.lock());
  };

  claim();  // refused: the toast, no reload
  until([&] { return asked("Card/receive") == 1 && CenterTest::idle(); });
  app.pump();
  EXPECT_TRUE(automation::findViewWithText("已被领完", page->view()));
  // A refused claim makes no list request beyond the first.
  EXPECT_EQ(asked("Card/lists"), 1u);

  grant = true;
  claim();
  // Waits for the second list request, which is the reload after the granted claim.
  settle("Card/lists", 2, [page] { return page->list()->manager()->tasks().empty() && CenterTest::idle(); });
  EXPECT_TRUE(automation::findViewWithText("领取成功", page->view()));
  // The reload asks for page 1 again.
  EXPECT_EQ(asked("Card/lists", "pagecode"), (std::vector<std::string>{"1", "1"}));
  auto row = std::dynamic_pointer_cast<ZQCopyGiftCell>(
      page->tableViewCellForRowAtIndexPath(page->tableView(), ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(row);

  // Copy: the code at once, the explanation 0.1 s later.
  row->copyBtnClick(nullptr);
  // The code is on the pasteboard straight away, before the clock moves at all.
  EXPECT_EQ(ui::Pasteboard::generalPasteboard()->string().value_or(""), "CODE-7");
  // At 0.05 s there is no alert yet, and by 0.11 s there is one, which brackets the 0.1 s delay.
  app.advance(0.05);
  EXPECT_FALSE(automation::frontAlert());
  app.advance(0.06);
  auto alert = automation::frontAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "礼包码已复制");
  EXPECT_EQ(alert->alertMessage(), "使用说明：兑换");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"知道了"});
  auto controller = std::dynamic_pointer_cast<ui::AlertController>(alert);
  ASSERT_TRUE(controller && !controller->actions().empty());
  // The first action's title colour must have been set.
  EXPECT_FALSE(controller->actions()[0]->titleTextColor().isNil());
  automation::pressAlertButton("知道了");
}

// The list screens hand out their list, whose blocks read the screen: a list kept after its screen
// has gone asks nothing (its blocks would read the screen that is gone) and takes no answer.
template <class Screen>
std::shared_ptr<ZQPagedList> listOfAScreenThatWent(std::function<void(Screen&)> whileThere = nullptr) {
  // The screen lives only in the inner block. whileThere runs while it exists, for instance to
  // start a request. Afterwards the weak pointer must have expired, so nothing kept from the
  // screen, the list included, holds it.
  std::shared_ptr<ZQPagedList> list;
  std::weak_ptr<Screen> gone;
  {
    auto screen = std::make_shared<Screen>();
    list = screen->list();
    gone = screen;
    if (whileThere) whileThere(*screen);
  }
  EXPECT_TRUE(gone.expired());
  return list;
}

// For each kind of list screen, the list outlives its screen. A refresh and a load-more must then
// leave the manager with no task.
TEST_F(PagersTest, AListKeptAfterItsScreenHasGoneAsksNothing) {
  struct Case {
    const char* screen;
    std::function<std::shared_ptr<ZQPagedList>()> keep;
  } cases[] = {
      {"vouchers", [] { return listOfAScreenThatWent<ZQSuCouponVC>(); }},
      {"gift packs", [] { return listOfAScreenThatWent<ZQWelfareBaseVC>(); }},
      {"opened servers", [] { return listOfAScreenThatWent<ZQKaifuBaseVC>(); }},
  };
  for (const auto& c : cases) {
    auto list = c.keep();
    list->loadNewData();
    list->loadMoreData();
    EXPECT_TRUE(list->manager()->tasks().empty()) << c.screen;
    // Pumps so that anything the calls queued runs before the next case.
    app.pump();
  }
}

// The gate holds the server's thread inside the script until open(), so the screen is gone before
// the answer leaves.
TEST_F(PagersTest, AnAnswerForAScreenThatHasGoneIsDropped) {
  auto gate = std::make_shared<AnswerGate>();
  server.setScript("Server/lists", [gate](const UserCenterExchange&) {
    gate->hold();
    auto answer = UserCenterAnswer::plainJSON(
        ns::Dictionary{{"total_page", 1}, {"now_page", 1}, {"auto", 1}, {"lists", ns::Array{ns::Dictionary{{"name", "s1"}}}}});
    gate->answered();
    return answer;
  });
  // The refresh starts while the screen exists, and the screen is then released with its request
  // still held at the gate.
  auto list = listOfAScreenThatWent<ZQKaifuBaseVC>([](ZQKaifuBaseVC& screen) { screen.loadNewData(); });
  ASSERT_TRUE(until([&] { return gate->arrived(); }));
  gate->open();
  // Waits until the answer has been counted and the manager is empty. Only then does an empty data
  // source show that the answer was dropped, not still pending.
  ASSERT_TRUE(until([&] { return answered("Server/lists") == 1 && list->manager()->tasks().empty(); }));
  EXPECT_TRUE(list->dataSource().empty());
}

}  // namespace
}  // namespace uctest
