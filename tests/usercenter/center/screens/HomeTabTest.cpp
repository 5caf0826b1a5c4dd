/*
 * Checks the home tab of the user centre. A successful Home/index answer fills its labels and only
 * then leads to a News/lists request for three items, while a refused or failed answer leaves the
 * tab as laid out and asks for nothing. Further cases cover how the success field and the stored
 * real-name state are read, news lists that are missing or sent as a JSON text, the rebate block's
 * collapse and toggle, the news rows and the pages the tab's links open, the box app links, and
 * the avatar's placeholder.
 */
#include <gtest/gtest.h>

#include "ScreensFixture.h"
#include "platform/core/Log.h"
#include "platform/foundation/JSONValueBound.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/Label.h"
#include "support/platform/BrowserReadings.h"
#include "support/text/AnswerCodeTexts.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/screens/CXRRealNameView.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/center/screens/ZQSuHomeCell.h"

namespace {

using uctest::ScreensTest;
using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// `a` is a Value so the cases can send it as text or as a number. The text/html content type does
// not stop the tab from reading the answer, as the first test shows, though the container's count
// request refuses it.
UserCenterAnswer homeAnswer(ns::Value a, const std::string& fanli, const std::string& avatar = "") {
  ns::Dictionary uinfo{{"nicename", "大侠"}, {"avatar", avatar}, {"money", 120}, {"djq", "30"}};
  auto answer = UserCenterAnswer::plainJSON(ns::Dictionary{
      {"a", a},
      {"c", ns::Dictionary{{"uinfo", uinfo},
                           {"post", ns::Dictionary{{"t_desc", "双倍经验"}, {"url", "https://example.invalid/act"}}},
                           {"ginfo", ns::Dictionary{{"fanli", fanli}}}}}});
  answer.contentType = "text/html; charset=utf-8";
  return answer;
}

class HomeTabTest : public ScreensTest {
 protected:
  std::string text(const std::weak_ptr<ui::Label>& label) { return label.lock()->text(); }
  // The rebate block as one triple: the rebate label's height constant, the middle view's height
  // constant and the scroll view's content height.
  std::vector<double> rebate(const std::shared_ptr<ZQSuHomeVC>& h) {
    return {h->fanH.lock()->constant(), h->midViewH.lock()->constant(), h->scrollView.lock()->contentSize().height};
  }
};

TEST_F(HomeTabTest, AGoodHomeReplyFillsTheTabAndThenAsksForThreeNewsItems) {
  server.setScript("Home/index", [](const UserCenterExchange&) { return homeAnswer("1", "返利说明"); });
  auto h = home(openCenter());
  ASSERT_TRUE(h);
  // The labels put their fixed prefixes and units around the values of "uinfo".
  EXPECT_EQ(text(h->nameL), "玩家:大侠");
  EXPECT_EQ(text(h->ptbL), "平台币:120个");
  EXPECT_EQ(text(h->djqL), "代金券:30元");
  EXPECT_EQ(text(h->activityL), "双倍经验");
  EXPECT_EQ(text(h->fanliL), "返利说明");
  auto index = server.lastExchange("Home/index");
  EXPECT_EQ(index.text("username"), "player01");
  EXPECT_EQ(index.text("gid"), "1001");
  // The news request goes out only after a good home answer, for the same game and asking for
  // three items.
  auto news = server.lastExchange("News/lists");
  EXPECT_EQ(news.text("gid"), "1001");
  EXPECT_EQ(news.text("num"), "3");
  // News/lists is not scripted here, so these three rows come from the server's own news answer.
  ASSERT_EQ(h->msgData().size(), 3u);
  EXPECT_EQ(h->tableView()->numberOfRowsInSection(0), 3);
}

TEST_F(HomeTabTest, AFailedOrRefusedHomeReplyChangesNothingAndAsksForNoNews) {
  struct Case {
    const char* name;
    uctest::UserCenterServer::Script script;
  } cases[] = {
      {"refused", [](const UserCenterExchange&) { return homeAnswer(0, "x"); }},
      {"refused as text", [](const UserCenterExchange&) { return homeAnswer("2", "x"); }},
      {"server error", [](const UserCenterExchange&) { return UserCenterAnswer::raw(ns::Bytes{'x'}, 500); }},
      {"not JSON", [](const UserCenterExchange&) { return UserCenterAnswer::raw(ns::Bytes{'<', 'p', '>'}, 200); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setScript("Home/index", c.script);
    // The log is cleared each round, so an empty News/lists log means this round asked for no
    // news.
    server.clearLog();
    auto center = openCenter(false);
    auto h = home(center);
    ASSERT_TRUE(h);
    EXPECT_EQ(text(h->nameL), "");  // as laid out
    EXPECT_TRUE(server.exchangesFor("News/lists").empty());
    EXPECT_TRUE(h->msgData().empty());
    center->dismissViewControllerAnimated(false);
    app.advance(1);
  }
}

// The user centre reads its success field "a" alike on the home tab and for the floating
// counts (and the gift list, in the pagers' tests): as a code that is wholly 1, so "1abc", "01",
// true or 1.9 fill nothing, and " 1" or the number 1 fill both.
class HomeSuccessFieldTest : public HomeTabTest, public ::testing::WithParamInterface<answertexts::CodeText> {};

TEST_P(HomeSuccessFieldTest, TheHomeTabAndTheCountsTakeOnlyAWholeOne) {
  const answertexts::CodeText& c = GetParam();
  // Only a code of exactly 1 counts as success, and that flag is also passed to openCenter.
  const bool success = c.code == 1;
  const ns::Value a = c.value;
  server.setScript("Home/index", [a](const UserCenterExchange&) { return homeAnswer(a, "返利"); });
  server.setScript("Home/number", [a](const UserCenterExchange&) {
    const ns::Dictionary counts{{"posts", ns::Dictionary{{"log", 5}}}, {"card", ns::Dictionary{{"total", "6"}, {"log", 7}}}};
    return UserCenterAnswer::plainJSON(ns::Dictionary{{"a", a}, {"c", counts}});
  });
  // With stored counts of 0, a successful read of 5 news and 6 gifts lights both dots, so each dot
  // follows success.
  auto store = ShareVale::sharedInstance();
  store->setSuHomeCount(0);
  store->setSuGiftCount(0);
  store->setSuCouponCount(0);
  auto center = openCenter(success);
  auto h = home(center);
  ASSERT_TRUE(h);
  EXPECT_EQ(text(h->nameL), success ? "玩家:大侠" : "");
  EXPECT_EQ(server.exchangesFor("News/lists").size(), success ? 1u : 0u);
  EXPECT_EQ(center->suHomeCount(), success ? 5 : 0);
  EXPECT_EQ(center->suGiftCount(), success ? 6 : 0);
  EXPECT_EQ(!center->homeRed.lock()->isHidden(), success);
  EXPECT_EQ(!center->welfareRed.lock()->isHidden(), success);
}

INSTANTIATE_TEST_SUITE_P(CodeTexts, HomeSuccessFieldTest, ::testing::ValuesIn(answertexts::codeTexts()),
                         [](const ::testing::TestParamInfo<answertexts::CodeText>& info) { return info.param.id; });

TEST_F(HomeTabTest, NewsWithoutAListGiveAnEmptyList) {
  // Each news answer carries code 1 but has "lists" missing, as a text or as a dictionary, and
  // each gives an empty list.
  for (ns::Value lists : {ns::Value(), ns::Value("none"), ns::Value(ns::Dictionary{{"a", 1}})}) {
    server.setScript("News/lists", [lists](const UserCenterExchange&) {
      ns::Dictionary reply{{"code", 1}};
      // A nil value leaves the "lists" key out of the reply altogether.
      if (!lists.isNil()) reply.setObject(lists, "lists");
      return UserCenterAnswer::plainJSON(reply);
    });
    server.clearLog();
    auto center = openCenter();
    EXPECT_TRUE(home(center)->msgData().empty());
    center->dismissViewControllerAnimated(false);
    app.advance(1);
  }
}

// A list sent as a JSON text is read within the value budget of one answer.
TEST_F(HomeTabTest, NewsSentAsAJSONTextAreReadWithinTheBudgetOfAnAnswer) {
  struct Case {
    std::size_t values;  // the text's bound
    std::size_t rows;
  } cases[] = {{ns::kRecordAnswerJSONValues, 2}, {ns::kRecordAnswerJSONValues + 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    // Two items (7 values and keys with the text and the list), then numbers up to the bound.
    std::string lists = R"([{"post_title":"a"},{"post_title":"b"})";
    // The loop adds one zero for each value from 7 up to the bound, and the next assertion checks
    // the total against the bound.
    for (std::size_t i = 7; i < c.values; ++i) lists += ",0";
    lists += "]";
    ASSERT_EQ(ns::jsonValueBound(lists), c.values);
    server.setScript("News/lists", [lists](const UserCenterExchange&) {
      // The list goes out as a text inside the JSON, not as an array.
      return UserCenterAnswer::plainJSON(ns::Dictionary{{"code", 1}, {"lists", lists}});
    });
    server.clearLog();
    auto center = openCenter();
    EXPECT_EQ(home(center)->msgData().size(), c.rows);
    center->dismissViewControllerAnimated(false);
    app.advance(1);
  }
}

TEST_F(HomeTabTest, TheRebateBlockFitsShortTextsAndTogglesLongOnes) {
  auto h = home(openCenter());
  ASSERT_TRUE(h);
  auto check = h->checkBtn.lock();
  // A 30-high text fits, so the check button stays hidden and the triple is 30, 143 and 580. That
  // puts the middle view 113 and the content 550 above the text height.
  h->layoutRebate(30);
  EXPECT_TRUE(check->isHidden());
  EXPECT_EQ(rebate(h), (std::vector<double>{30, 143, 580}));

  // An 80-high text is cut to 47 with the check shown, giving 160 and 597. Tapping opens the block
  // to the full 80, and tapping again closes it back to 47.
  h->layoutRebate(80);
  EXPECT_FALSE(check->isHidden());
  EXPECT_EQ(rebate(h), (std::vector<double>{47, 160, 597}));
  ASSERT_TRUE(automation::tap(check));
  EXPECT_EQ(rebate(h), (std::vector<double>{80, 193, 630}));
  ASSERT_TRUE(automation::tap(check));
  EXPECT_EQ(rebate(h), (std::vector<double>{47, 160, 597}));
}

TEST_F(HomeTabTest, TheRebateTextIsMeasuredAtItsWidthAndFont) {
  // Four hundred W's measure above the collapsed 47 at the label's width and font, while the
  // single character below stays under it.
  const std::string longText(400, 'W');
  // The script takes longText by reference, which holds because every request it answers comes
  // within this test's body.
  server.setScript("Home/index", [&](const UserCenterExchange&) { return homeAnswer(1, longText); });
  auto center = openCenter();
  auto h = home(center);
  ASSERT_TRUE(h);
  ASSERT_GT(h->realHeight(), 47);
  EXPECT_FALSE(h->checkBtn.lock()->isHidden());
  center->dismissViewControllerAnimated(false);
  app.advance(1);
  server.setScript("Home/index", [](const UserCenterExchange&) { return homeAnswer(1, "短"); });
  auto again = home(openCenter());
  ASSERT_TRUE(again);
  EXPECT_LT(again->realHeight(), 47);
  EXPECT_TRUE(again->checkBtn.lock()->isHidden());
}

TEST_F(HomeTabTest, NewsRowsShowTheirTagColoursAndOpenTheirPage) {
  auto center = openCenter();
  auto h = home(center);
  auto table = h->tableView();
  table->layoutIfNeeded();
  const ui::ColorRef red = ui::Color::colorWithRed(239 / 255.0, 86 / 255.0, 81 / 255.0, 1);
  const ui::ColorRef blue = ui::Color::colorWithRed(90 / 255.0, 185 / 255.0, 253 / 255.0, 1);
  std::vector<std::pair<std::string, bool>> rows;
  for (long row = 0; row < 3; ++row) {
    auto cell = std::dynamic_pointer_cast<ZQSuHomeCell>(table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
    ASSERT_TRUE(cell);
    auto tag = cell->tagL.lock();
    // Each row records its tag text and whether its background is red for 活动 and blue for any
    // other tag.
    rows.push_back({tag->text(), tag->backgroundColor()->CGColor() == (tag->text() == "活动" ? red : blue)->CGColor()});
    EXPECT_EQ(cell->contentL.lock()->text(), ValueText::textOfValue(h->msgData()[row]->post_title));
  }
  // The order of the tags follows the server's own news answer.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"公告", true}, {"活动", true}, {"新闻", true}}));

  // Tapping the second row opens the message page with that row's own url.
  ASSERT_TRUE(automation::tap(table->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0))));
  auto page = subPage(center);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->name(), "消息详情");
  EXPECT_EQ(page->url(), ValueText::textOfValue(h->msgData()[1]->url));
}

TEST_F(HomeTabTest, LinksOpenTheActivityAndTheUserPage) {
  auto center = openCenter();
  auto h = home(center);
  // The activity page takes its url from the home answer's "post". It is closed and the clock
  // moved on before the user page opens over the panel.
  h->goToActivityVC();
  auto activity = subPage(center);
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->name(), "专属活动");
  EXPECT_EQ(activity->url(), ValueText::textOfValue(h->data()["post"]["url"]));
  activity->removeClick();
  app.advance(1);

  ASSERT_TRUE(automation::tap(h->userBtn.lock()));
  auto user = subPage(center);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name(), "");
  // The user page has no name of its own, and its url is the account centre endpoint followed by
  // the query built from the current login.
  EXPECT_EQ(user->url(), UserCenterEndpoints::value(UserCenterEndpoint::AccountCenterPage) +
                             WebPageQuery::getWebViewURLArgument(ZQLoginSession::loggedInNow()));
  // The page's own title shows.
  EXPECT_TRUE(until([&] { return user->titleL.lock()->text() == "用户中心"; }));
}

TEST_F(HomeTabTest, MoreNewsPutsTheMessageListOverThePanel) {
  auto center = openCenter();
  // The log is captured from before the tap, so the check below covers everything the tap logs.
  ns::LogCapture log;
  ASSERT_TRUE(automation::tap(home(center)->moreBtn.lock()));
  // The message list is added as a sixth child after the five tabs, and its view goes into the
  // panel.
  ASSERT_EQ(center->childViewControllers().size(), 6u);
  auto list = center->childViewControllers().back();
  EXPECT_EQ(list->className(), "ZQSuHomeMsgVC");
  EXPECT_EQ(list->view()->superview(), center->view()->viewWithTag(ZQSubPage::kPanelTag));
  EXPECT_FALSE(log.contains("The message list is not part of this application"));
}

TEST_F(HomeTabTest, BoxLinksOpenTheBoxAppOrItsDownloadPage) {
  struct Case {
    const char* button;
    const char* key;
  } cases[] = {{"金币商城", "goldStoreURL"}, {"返利申请", "fanliURL"}, {"赚金币", "scoreMissionURL"}};
  auto center = openCenter();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The emulated apps are reset first, so no box app is installed from the round before.
    ui::EmulatedApps::shared().reset();
    ASSERT_TRUE(automation::tap(automation::findViewWithText(c.button, center->view())));
    auto opened = testing::browserOpenedURLs();
    ASSERT_EQ(opened.size(), 1u);
    // Without the app the tap opens the browser at the box page, with the stored channel id as
    // "ag".
    EXPECT_EQ(opened[0], UserCenterEndpoints::value(UserCenterEndpoint::BoxPage) + "?ag=" +
                             ValueText::textOfValue(ShareVale::sharedInstance()->chanelid()));

    auto box = ui::EmulatedApps::shared().install("box", {"kavoBox"});
    ASSERT_TRUE(automation::tap(automation::findViewWithText(c.button, center->view())));
    EXPECT_EQ(box->openedURLs(), std::vector<std::string>{std::string("kavoBox://") + c.key});
  }
}

TEST_F(HomeTabTest, AVerificationReportedByAPageDisablesTheRealNameButton) {
  ShareVale::sharedInstance()->setIsRz(ns::Value("0"));
  auto h = home(openCenter());
  ASSERT_TRUE(h->rzBtn.lock()->isEnabled());
  // The page's notification both disables the button and stores "1" as the real-name state.
  ns::NotificationCenter::defaultCenter().postNotificationName("ZQ_RZ_NOTIFI");
  EXPECT_FALSE(h->rzBtn.lock()->isEnabled());
  EXPECT_EQ(ShareVale::sharedInstance()->isRz(), ns::Value("1"));
}

// The stored real-name state (the server's status text) is read as a code, alike for the button
// the tab shows and for hiding it once the form answered: only a code other than 0 is a verified
// name, so "1abc" or "Y" still offer the form.
TEST_F(HomeTabTest, TheRealNameStateIsReadWhollyByTheButtonAndAfterTheForm) {
  for (const auto& c : answertexts::codeTexts()) {
    if (!c.value.isString()) continue;  // the store keeps texts
    SCOPED_TRACE(c.id);
    // A name counts as verified only when the text reads as a code other than 0. A text that reads
    // as no code leaves the form on offer.
    const bool named = c.code && *c.code != 0;
    ShareVale::sharedInstance()->setIsRz(c.value);
    auto center = openCenter();
    auto h = home(center);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->rzBtn.lock()->isEnabled(), !named);
    // Once the form has answered, the button hides only for a verified name.
    h->realNameViewResponse();
    EXPECT_EQ(h->rzBtn.lock()->isHidden(), named);
    center->dismissViewControllerAnimated(false);
    app.advance(1);
  }
}

TEST_F(HomeTabTest, TheRealNameButtonOpensTheFormOverTheGame) {
  ShareVale::sharedInstance()->setIsRz(ns::Value("0"));
  auto h = home(openCenter());
  ASSERT_TRUE(automation::tap(h->rzBtn.lock()));
  auto form = h->rzView();
  ASSERT_TRUE(form);
  // The form sits in the cover view, and the cover view is itself in the view tree.
  EXPECT_EQ(form->superview(), h->coverView());
  EXPECT_TRUE(h->coverView()->superview());
  // The form is centred on the 375 by 812 screen, at 187.5 and 406.
  EXPECT_EQ(form->center(), (cg::Point{375 / 2.0, 812 / 2.0}));
}

TEST_F(HomeTabTest, TheAvatarLoadsOverItsPlaceholderAndFallsBackToIt) {
  server.setScript("Home/index", [](const UserCenterExchange&) { return homeAnswer(1, "x", "https://img.invalid/a.png"); });
  auto h = home(openCenter());
  auto avatar = h->userBtn.lock();
  const uctest::ButtonImageRequest* request = nullptr;
  // The image requests are searched for the one made for the avatar button. If there are several,
  // the last one is kept.
  for (const auto& r : images.requests)
    if (r.button.lock() == avatar) request = &r;
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url, "https://img.invalid/a.png");
  EXPECT_TRUE(request->placeholder);
  EXPECT_EQ(request->options, 0x1u);
  // The background is cleared first, so only fail() can have put the placeholder back.
  avatar->setBackgroundImage(nullptr, ui::ControlStateNormal);
  request->fail();
  EXPECT_EQ(avatar->backgroundImageForState(ui::ControlStateNormal),
            ui::imageNamed(SdkBundlePaths::getImagePath("ZQ_Helper_UserIcon.png")));
}

}  // namespace
