// The sub-account picker from the SDK's storyboard, presented full screen and driven by taps,
// typing and alert buttons against the loopback user-center server: the list and the ten-account
// limit, adding with the name-length rule and the indicator, refusals, choosing (the picker is
// gone before its delegate hears), logging out, the box links with and without the box
// application, and the wider left margin on a landscape screen with a safe area.
#include "usercenter/account/screens/CXRSubNameVC.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/automation/UiActions.h"
#include "platform/automation/UiQuery.h"
#include "platform/core/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Action.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "support/platform/BrowserReadings.h"
#include "usercenter/account/SdkBundle.h"
#include "usercenter/account/UserCenterTestSupport.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/screens/CXRSubNameCell.h"
#include "usercenter/account/screens/CXRSubNameVCDelegate.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"

namespace {

using uctest::UserCenterAnswer;
using uctest::UserCenterExchange;

// Records the picker's reports and whether the picker was still presented at each.
class PickerListener : public objc::Object {
 public:
  OBJC_CLASS(PickerListener)
  std::function<bool()> pickerPresented;
  std::vector<std::shared_ptr<CXRSubNameModel>> chosen;
  int logouts = 0;
  // One entry per report of either kind, in call order.
  std::vector<bool> presentedAtCall;

  void didSelect(const std::shared_ptr<CXRSubNameModel>& model) {
    chosen.push_back(model);
    presentedAtCall.push_back(pickerPresented && pickerPresented());
  }
  void loginOut() {
    ++logouts;
    presentedAtCall.push_back(pickerPresented && pickerPresented());
  }
};

// A delegate without either operation.
class IndifferentListener : public objc::Object {
 public:
  OBJC_CLASS(IndifferentListener)
};

// IndifferentListener implements neither selector, so the picker finds nothing to call on it.
OBJC_REGISTER(PickerListener, NSObject) {}
OBJC_REGISTER(IndifferentListener, NSObject) {}
// Binds both delegate selectors, so a tap on a row or on logout reaches these members through the
// runtime.
UI_METHODS(PickerListener) {
  methods.add(CXRSubNameVCDelegate::kDidSelectSelector, &PickerListener::didSelect);
  methods.add(CXRSubNameVCDelegate::kLoginOutSelector, &PickerListener::loginOut);
}

// Builds entries numbered from 1. For i = 3 the nickname is 小号3, the username player01_3, the sign
// X3sign and the login time 1700000003. The %02d padding keeps the time at ten digits for i up to
// 99.
std::vector<ns::Dictionary> subAccounts(int count) {
  std::vector<ns::Dictionary> list;
  for (int i = 1; i <= count; ++i)
    list.push_back(ns::Dictionary{{"nickname", ns::format("小号%d", i)},
                                  {"username", ns::format("player01_%d", i)},
                                  {"sign", ns::format("X%dsign", i)},
                                  {"login_time", ns::format("17000000%02d", i)}});
  return list;
}

// Uses the pinned device profile unless a screen test passes its own.
testing::AppHarness::Options pickerApp(sys::DeviceProfile profile = sys::DeviceProfile::pinned()) {
  // The box's scheme is declared among the queried schemes, as the host app must.
  auto options = uctest::harnessOptions(ns::Dictionary{{"LSApplicationQueriesSchemes", ns::Array{"kavoBox"}}});
  options.profile = std::move(profile);
  return options;
}

class PickerFixture : public uctest::UserCenterScreenTest {
 protected:
  // Screen tests pass their own options, so the harness starts with their device profile.
  explicit PickerFixture(testing::AppHarness::Options options = pickerApp()) : UserCenterScreenTest(std::move(options)) {}

  void SetUp() override {
    // Resetting the emulated apps at both SetUp and TearDown keeps an app installed by one test
    // from being found by the next.
    ui::EmulatedApps::shared().reset();
    UserCenterScreenTest::SetUp();
    // Begins the login that present hands to the picker.
    ZQLoginSession::begin("player01", "sid");
  }
  void TearDown() override {
    UserCenterScreenTest::TearDown();
    ui::EmulatedApps::shared().reset();
  }

  void addAccount(int subAccountCount) {
    server.addAccount(uctest::UserCenterAccount{.name = "player01", .password = "pw-001", .subAccounts = subAccounts(subAccountCount)});
  }

  // The picker from the storyboard, presented full screen over the window's controller.
  std::shared_ptr<CXRSubNameVC> present(const std::shared_ptr<objc::Object>& listener) {
    // Loads the picker's scene from the SDK bundle's storyboard. A missing storyboard, or a scene
    // of another class, yields null.
    auto storyboard =
        ui::Storyboard::storyboardWithName("ZQUserShow", ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
    if (!storyboard) return nullptr;
    auto picker = std::dynamic_pointer_cast<CXRSubNameVC>(storyboard->instantiateViewControllerWithIdentifier(CXRSubNameVC::kStoryboardIdentifier));
    if (!picker) return nullptr;
    picker->setDelegate(listener);
    // As the login window hands it the login its run began.
    picker->setLogin(ZQLoginSession::loggedInNow());
    // Full-screen presentation makes the picker the root controller's presentedViewController,
    // which presented() checks.
    picker->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    window->rootViewController()->presentViewController(picker, true);
    // One second on the manual clock lets the animated presentation finish.
    app.advance(1);
    return picker;
  }

  // Presents the picker and waits until its list holds `rows` rows (with none, the list's answer
  // may still be on its way).
  std::shared_ptr<CXRSubNameVC> presentWithList(std::size_t rows, const std::shared_ptr<objc::Object>& listener = nullptr) {
    auto picker = present(listener);
    // Both the model and the table must report the count, so the data has reached the table and
    // not only the array.
    if (!picker || !waitFor([&] { return picker->dataSource().size() == rows && picker->tableView()->numberOfRowsInSection(0) == long(rows); }))
      return nullptr;
    app.pump();
    return picker;
  }

  bool presented(const std::shared_ptr<CXRSubNameVC>& picker) const {
    return window->rootViewController()->presentedViewController() == picker;
  }

  // Opens the add dialog, types the name and confirms.
  void addThroughDialog(const std::shared_ptr<CXRSubNameVC>& picker, const std::string& name) {
    // The dialog is read 0.5 s after the tap, once its presentation has run. An empty name skips
    // typing, so confirming sends an empty field.
    ASSERT_TRUE(automation::tap(picker->addBtn()));
    app.advance(0.5);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(automation::frontAlert());
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->textFields().size(), 1u);
    if (!name.empty()) { ASSERT_TRUE(automation::typeText(alert->textFields()[0], name)); }
    ASSERT_TRUE(automation::pressAlertButton("确认"));
    app.pump();
  }

  ui::TableViewCellRef cellAt(const std::shared_ptr<CXRSubNameVC>& picker, long row) {
    // Section 0 is the only section the checks use.
    return picker->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
  }

};

using CXRSubNameVCTest = PickerFixture;

TEST_F(CXRSubNameVCTest, SceneLooksAndListSetUp) {
  addAccount(2);
  auto picker = presentWithList(2);
  ASSERT_TRUE(picker);
  EXPECT_FALSE(picker->shouldAutorotate());
  // 245 of 255 on all three channels is the light grey shared by the view and its top and middle
  // panels.
  auto grey = ui::Color::colorWithRed(245 / 255.0, 245 / 255.0, 245 / 255.0, 1);
  ASSERT_TRUE(picker->viewTop() && picker->viewMid() && picker->midLeft() && picker->nameL());
  for (const auto& view : {picker->view(), picker->viewTop(), picker->viewMid()}) EXPECT_TRUE(view->backgroundColor()->isEqual(*grey));
  EXPECT_EQ(picker->addBtn()->layer()->cornerRadius(), 3);
  EXPECT_TRUE(picker->addBtn()->layer()->masksToBounds());
  EXPECT_EQ(automation::textOf(picker->addBtn()), "添加小号");
  EXPECT_EQ(picker->nameL()->text(), "player01");

  auto table = picker->tableView();
  EXPECT_EQ(table->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
  EXPECT_EQ(table->layer()->cornerRadius(), 5);
  EXPECT_TRUE(table->layer()->masksToBounds());
  EXPECT_TRUE(table->tableFooterView());
  // At 50 points a row, ten rows need 500, which the height check below covers.
  EXPECT_EQ(table->rowHeight(), 50);
  EXPECT_TRUE(automation::isOnScreen(table));
  EXPECT_GE(table->frame().size.height, 500);  // ten rows fit on the phone's screen

  // Portrait: the middle panel keeps the scene's margin.
  EXPECT_EQ(picker->midLeft()->constant(), 15);

  // The request names the user and the game's identifiers.
  auto sent = server.lastExchange("login/iosxiaohao");
  // The same z, c, e and f values are expected again on every addition request.
  EXPECT_EQ(sent.text("z"), "player01");
  EXPECT_EQ(sent.text("c"), "1001");
  EXPECT_EQ(sent.text("e"), "agent-plist");
  EXPECT_EQ(sent.text("f"), "2002");
}

TEST_F(CXRSubNameVCTest, TheListShowsNicknamesAndTenHideTheAddButton) {
  struct Case {
    int accounts;
    bool addShown;
  };
  // Ten accounts is the first count that hides the add button; nine still shows it.
  for (const Case c : {Case{1, true}, Case{9, true}, Case{10, false}}) {
    SCOPED_TRACE(c.accounts);
    server.clearLog();
    addAccount(c.accounts);
    auto picker = presentWithList(std::size_t(c.accounts));
    ASSERT_TRUE(picker);
    EXPECT_EQ(!picker->addBtn()->isHidden(), c.addShown);
    for (int row = 0; row < c.accounts; ++row) {
      auto cell = std::dynamic_pointer_cast<CXRSubNameCell>(cellAt(picker, row));
      ASSERT_TRUE(cell) << row;
      EXPECT_EQ(cell->reuseIdentifier(), "CXRSubNameCell");
      EXPECT_EQ(cell->nickNameL()->text(), ns::format("小号%d", row + 1));
      EXPECT_TRUE(automation::isOnScreen(cell->nickNameL()));
      // The model keeps the sign without its first character.
      const auto& model = picker->dataSource()[std::size_t(row)];
      // For X1sign the stored sign is 1sign.
      EXPECT_TRUE(model->sign().isEqual(ns::Value(ns::format("%dsign", row + 1))));
      EXPECT_TRUE(model->username().isEqual(ns::Value(ns::format("player01_%d", row + 1))));
    }
    // The picker is dismissed without animation and the clock advanced, so the next case presents
    // on a free root controller.
    picker->dismissViewControllerAnimated(false);
    app.advance(1);
  }
}

// The picker adds to the account of the login it was handed: once that login has ended because
// another account logged in, an addition names nobody, never the account logged in now.
TEST_F(CXRSubNameVCTest, AnAdditionNamesOnlyThePickersLogin) {
  addAccount(1);
  auto picker = presentWithList(1);
  ASSERT_TRUE(picker);
  // A second session begins after the picker took the first. The picker's login has therefore
  // ended, and the request goes out with an empty z.
  ZQLoginSession::begin("player02", "sid-2");
  addThroughDialog(picker, "新号");
  ASSERT_TRUE(waitFor([&] { return !server.exchangesFor("login/iosaddxiaohao").empty(); }));
  EXPECT_EQ(server.lastExchange("login/iosaddxiaohao").text("z"), "");
  app.advance(1);
}

TEST_F(CXRSubNameVCTest, NamesOfOneToEightCharactersAreAdded) {
  // Both ends of the range: one character, eight Latin and eight CJK. Because the eight CJK names
  // are accepted, the limit counts characters, not bytes.
  const char* names[] = {"a", "abcdefgh", "一二三四五六七八"};
  // One account already, so that the list's own answer is seen to arrive before the additions:
  // a late one would replace the lists they bring.
  addAccount(1);
  auto picker = presentWithList(1);
  ASSERT_TRUE(picker);
  std::size_t rows = 1;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    addThroughDialog(picker, name);
    ++rows;
    ASSERT_TRUE(waitFor([&] { return picker->dataSource().size() == rows; }));
    app.advance(1);  // the indicator fades out
    auto sent = server.lastExchange("login/iosaddxiaohao");
    EXPECT_EQ(sent.text("x"), name);
    EXPECT_EQ(sent.text("z"), "player01");
    EXPECT_EQ(sent.text("c"), "1001");
    EXPECT_EQ(sent.text("e"), "agent-plist");
    EXPECT_EQ(sent.text("f"), "2002");
    app.pump();
    auto cell = std::dynamic_pointer_cast<CXRSubNameCell>(cellAt(picker, long(rows - 1)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nickNameL()->text(), name);
  }
  // The add request never went to the list path again: the answer itself replaced the list.
  EXPECT_EQ(server.exchangesFor("login/iosxiaohao").size(), 1u);
}

TEST_F(CXRSubNameVCTest, EmptyAndOverlongNamesAreRefusedLocally) {
  addAccount(0);
  auto picker = presentWithList(0);
  ASSERT_TRUE(picker);

  // The dialog as the player sees it.
  ASSERT_TRUE(automation::tap(picker->addBtn()));
  app.advance(0.5);
  auto alert = std::dynamic_pointer_cast<ui::AlertController>(automation::frontAlert());
  ASSERT_TRUE(alert);
  // Cancel is styled destructive and confirm default. Cancelling with typed text sends nothing and
  // closes the dialog.
  EXPECT_EQ(alert->alertTitle(), "添加新小号");
  EXPECT_FALSE(alert->message());
  ASSERT_EQ(alert->actions().size(), 2u);
  EXPECT_EQ(alert->actions()[0]->title(), "取消");
  EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::Destructive);
  EXPECT_EQ(alert->actions()[1]->title(), "确认");
  EXPECT_EQ(alert->actions()[1]->style(), ui::AlertActionStyle::Default);
  ASSERT_EQ(alert->textFields().size(), 1u);
  EXPECT_EQ(alert->textFields()[0]->placeholder(), "名称不能超过8个字符");
  ASSERT_TRUE(automation::typeText(alert->textFields()[0], "never"));
  ASSERT_TRUE(automation::pressAlertButton("取消"));
  app.advance(0.5);
  EXPECT_FALSE(automation::frontAlert());

  // Empty, nine Latin and nine CJK characters each fall just outside the 1 to 8 range. Each is
  // refused with a toast before any request or indicator.
  for (const char* name : {"", "abcdefghi", "一二三四五六七八九"}) {
    SCOPED_TRACE(name);
    addThroughDialog(picker, name);
    EXPECT_TRUE(automation::findViewWithText("请输入有效字符"));
    EXPECT_FALSE(picker->hud());
    app.advance(3);  // the toast goes
    EXPECT_FALSE(automation::findViewWithText("请输入有效字符"));
  }
  EXPECT_TRUE(server.exchangesFor("login/iosaddxiaohao").empty());
  EXPECT_TRUE(presented(picker));
}

TEST_F(CXRSubNameVCTest, TheTenthAdditionHidesTheAddButton) {
  addAccount(9);
  auto picker = presentWithList(9);
  ASSERT_TRUE(picker);
  EXPECT_FALSE(picker->addBtn()->isHidden());
  // The tenth account arrives in an addition's answer, and the button hides just as it does for a
  // listed ten.
  addThroughDialog(picker, "十号");
  ASSERT_TRUE(waitFor([&] { return picker->dataSource().size() == 10; }));
  EXPECT_TRUE(picker->addBtn()->isHidden());
  EXPECT_FALSE(automation::isOnScreen(picker->addBtn()));
}

TEST_F(CXRSubNameVCTest, TheIndicatorStaysExactlyWhileTheAdditionRuns) {
  addAccount(1);
  auto picker = presentWithList(1);
  ASSERT_TRUE(picker);
  // The server holds its answer until the test has looked at the indicator.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  auto entered = std::make_shared<std::atomic<bool>>(false);
  server.setScript("login/iosaddxiaohao", [released, entered](const UserCenterExchange& x) {
    *entered = true;
    released.wait_for(std::chrono::seconds(20));
    return UserCenterAnswer::gzipJSON(ns::Dictionary{
        {"code", "1"},
        {"data", ns::Array{subAccounts(1)[0], ns::Dictionary{{"nickname", x.text("x")}, {"username", "player01_2"},
                                                              {"sign", "Zs2"}, {"login_time", "2"}}}}});
  });
  addThroughDialog(picker, "二号");
  ASSERT_TRUE(waitFor([&] { return entered->load(); }));
  app.advance(1);  // however long the server takes
  auto hud = picker->hud();
  ASSERT_TRUE(hud);
  // The indicator is the HUD found on the picker's view, with a solid black background at alpha
  // 0.2.
  EXPECT_EQ(sd_QVProgressHUD::HUDForView(picker->view()), hud);
  EXPECT_EQ(hud->backgroundView()->style(), sd_QVBackgroundStyleSolidColor);
  EXPECT_TRUE(hud->backgroundView()->color()->isEqual(*ui::Color::colorWithWhite(0, 0.2)));

  release->set_value();
  ASSERT_TRUE(waitFor([&] { return picker->dataSource().size() == 2; }));
  // The picker drops its reference as soon as the list arrives. The HUD itself leaves the view
  // only after another second.
  EXPECT_FALSE(picker->hud());
  app.advance(1);
  EXPECT_FALSE(sd_QVProgressHUD::HUDForView(picker->view()));
  EXPECT_TRUE(picker->dataSource()[1]->sign().isEqual(ns::Value("s2")));
}

// The addition's answer is the whole list again; one of thousands keeps the stated number.
TEST_F(CXRSubNameVCTest, AnAdditionAnsweredWithThousandsKeepsTheStatedNumber) {
  addAccount(1);
  auto picker = presentWithList(1);
  ASSERT_TRUE(picker);
  server.setScript("login/iosaddxiaohao", [](const UserCenterExchange&) {
    ns::Array list;
    // 3000 entries, far beyond the ten-account limit, check that the list is cut at
    // kMaxListEntries.
    for (const auto& entry : subAccounts(3000)) list.addObject(ns::Value(entry));
    return UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "1"}, {"data", list}});
  });
  addThroughDialog(picker, "多号");
  ASSERT_TRUE(waitFor([&] { return picker->dataSource().size() > 1; }));
  EXPECT_EQ(picker->dataSource().size(), CXRSubNameModel::kMaxListEntries);
}

TEST_F(CXRSubNameVCTest, RefusedOrFailedAdditionsKeepTheList) {
  struct Case {
    const char* name;
    UserCenterAnswer answer;
    std::string toast;
  };
  const Case cases[] = {
      {"the server refuses", UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "0"}, {"msg", "名称已存在"}}), "小号名称已存在"},
      {"the connection drops", UserCenterAnswer::hangUp(), "无法连接服务器"},
  };
  addAccount(3);
  auto picker = presentWithList(3);
  ASSERT_TRUE(picker);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setScript("login/iosaddxiaohao", [a = c.answer](const UserCenterExchange&) { return a; });
    addThroughDialog(picker, "新号");
    ASSERT_TRUE(waitFor([&] { return automation::findViewWithText(c.toast) != nullptr; }));
    EXPECT_FALSE(picker->hud());
    // After three seconds the HUD is gone, the list keeps its three rows, the add button is still
    // shown and the picker is still presented.
    app.advance(3);
    EXPECT_FALSE(sd_QVProgressHUD::HUDForView(picker->view()));
    EXPECT_EQ(picker->dataSource().size(), 3u);
    EXPECT_FALSE(picker->addBtn()->isHidden());
    EXPECT_TRUE(presented(picker));
  }
}

TEST_F(CXRSubNameVCTest, AFailedListLeavesItEmptyButAddingStillWorks) {
  addAccount(4);
  // The list request is refused with code 0, so the data source stays empty.
  server.setScript("login/iosxiaohao", [](const UserCenterExchange&) {
    return UserCenterAnswer::gzipJSON(ns::Dictionary{{"code", "0"}, {"msg", "稍后再试"}});
  });
  auto picker = present(nullptr);
  ASSERT_TRUE(picker);
  // The list is asked for before the addition (on a connection of its own, so the server may
  // otherwise see the addition first).
  ASSERT_TRUE(waitFor([&] { return server.exchangesFor("login/iosxiaohao").size() == 1; }));
  EXPECT_TRUE(picker->dataSource().empty());
  addThroughDialog(picker, "五号");
  // The addition's answer carries the account's whole list.
  ASSERT_TRUE(waitFor([&] { return picker->dataSource().size() == 5; }));
  EXPECT_EQ(server.exchangesFor("login/iosxiaohao").size(), 1u);
  EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 5);
}

TEST_F(CXRSubNameVCTest, ChoosingARowDismissesThePickerBeforeTheDelegateHears) {
  addAccount(3);
  auto listener = std::make_shared<PickerListener>();
  auto picker = presentWithList(3, listener);
  ASSERT_TRUE(picker);
  std::weak_ptr<CXRSubNameVC> weakPicker = picker;
  // The lambda holds the picker weakly, so the listener keeps no strong reference to it.
  listener->pickerPresented = [this, weakPicker] { return presented(weakPicker.lock()); };

  // Row 1 is the second entry, so the model carries the values subAccounts gives for i = 2.
  ASSERT_TRUE(automation::tap(cellAt(picker, 1)));
  app.advance(1);
  ASSERT_EQ(listener->chosen.size(), 1u);
  // false means the picker had already left the root controller when didSelect ran.
  EXPECT_EQ(listener->presentedAtCall, std::vector<bool>{false});
  const auto& model = listener->chosen[0];
  EXPECT_TRUE(model->username().isEqual(ns::Value("player01_2")));
  EXPECT_TRUE(model->nickname().isEqual(ns::Value("小号2")));
  EXPECT_TRUE(model->sign().isEqual(ns::Value("2sign")));
  EXPECT_TRUE(model->login_time().isEqual(ns::Value("1700000002")));
  EXPECT_FALSE(presented(picker));
  EXPECT_EQ(listener->logouts, 0);
}

TEST_F(CXRSubNameVCTest, WithoutADelegateThatTakesTheChoiceATapDoesNothing) {
  addAccount(2);
  // A null delegate and a delegate without methods must behave alike: the tap is ignored and the
  // picker stays presented.
  for (std::shared_ptr<objc::Object> listener : {std::shared_ptr<objc::Object>(), std::shared_ptr<objc::Object>(std::make_shared<IndifferentListener>())}) {
    SCOPED_TRACE(listener ? "indifferent delegate" : "no delegate");
    auto picker = presentWithList(2, listener);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(automation::tap(cellAt(picker, 0)));
    app.advance(1);
    EXPECT_TRUE(presented(picker));
    picker->dismissViewControllerAnimated(false);
    app.advance(1);
  }
}

TEST_F(CXRSubNameVCTest, LogoutDismissesThenTellsTheDelegateWithoutARequest) {
  addAccount(2);
  auto listener = std::make_shared<PickerListener>();
  auto picker = presentWithList(2, listener);
  ASSERT_TRUE(picker);
  std::weak_ptr<CXRSubNameVC> weakPicker = picker;
  listener->pickerPresented = [this, weakPicker] { return presented(weakPicker.lock()); };
  // The exchange count taken before the tap shows that logging out sends no request.
  std::size_t exchanges = server.exchanges().size();

  ASSERT_TRUE(automation::tap(automation::findViewWithText("退出登录", picker->view())));
  app.advance(1);
  EXPECT_EQ(listener->logouts, 1);
  EXPECT_EQ(listener->presentedAtCall, std::vector<bool>{false});
  EXPECT_TRUE(listener->chosen.empty());
  EXPECT_FALSE(presented(picker));
  EXPECT_EQ(server.exchanges().size(), exchanges);
}

TEST_F(CXRSubNameVCTest, BoxLinksOpenTheBoxOrItsWebPage) {
  struct Case {
    const char* link;
    bool boxInstalled;
    std::string opened;  // "" for the box web page
  };
  // With the box installed, each link opens its own scheme URL in the box and nothing in the
  // browser. Without it, both links open the same web page.
  const Case cases[] = {
      {"盒子活动", true, "kavoBox://activityURL"},
      {"领取返利", true, "kavoBox://fanliURL"},
      {"盒子活动", false, ""},
      {"领取返利", false, ""},
  };
  addAccount(1);
  auto picker = presentWithList(1);
  ASSERT_TRUE(picker);
  // The web page comes from the server setting, with the channel in ag.
  const std::string webPage = server.serverSetting() + "/cdcloud/welcome/box?ag=agent-plist";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + (c.boxInstalled ? ", box installed" : ", box missing"));
    // Reset for each case, so a box installed in an earlier case is gone when this case expects it
    // missing.
    ui::EmulatedApps::shared().reset();
    auto box = c.boxInstalled ? ui::EmulatedApps::shared().install("KavoBox", {"kavoBox"}) : nullptr;
    ASSERT_TRUE(automation::tap(automation::findViewWithText(c.link, picker->view())));
    app.pump();
    if (c.boxInstalled) {
      EXPECT_EQ(box->openedURLs(), std::vector<std::string>{c.opened});
      EXPECT_TRUE(testing::browserOpenedURLs().empty());
    } else {
      EXPECT_EQ(testing::browserOpenedURLs(), std::vector<std::string>{webPage});
    }
    EXPECT_TRUE(presented(picker));
  }
}

TEST_F(CXRSubNameVCTest, TheBoxPageKeepsTheChannelOneQueryValue) {
  // Reserved characters in the channel are percent-encoded, so its space, &, = and # stay inside
  // the ag value instead of adding parameters or a fragment. A nil channel gives an empty value.
  EXPECT_EQ(CXRSubNameVC::boxPageURL("agent 1&x=2#f"),
            UserCenterEndpoints::value(UserCenterEndpoint::BoxPage) + "?ag=agent%201%26x%3D2%23f");
  EXPECT_EQ(CXRSubNameVC::boxPageURL(ns::Value()), UserCenterEndpoints::value(UserCenterEndpoint::BoxPage) + "?ag=");
}

// The middle panel moves in from the edge only on a landscape screen of a notched phone with a
// system of 11.0 or later.
struct ScreenCase {
  const char* name;
  double width, height;
  const char* systemVersion;
  double margin;
};

// Starts from the pinned profile and overrides only the screen size and the system version.
sys::DeviceProfile profileFor(const ScreenCase& c) {
  auto profile = sys::DeviceProfile::pinned();
  profile.screenWidth = c.width;
  profile.screenHeight = c.height;
  profile.systemVersion = c.systemVersion;
  return profile;
}

class CXRSubNameVCScreenTest : public PickerFixture, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  // GetParam is already available in the constructor, so the harness is built with this case's
  // screen.
  CXRSubNameVCScreenTest() : PickerFixture(pickerApp(profileFor(GetParam()))) {}
};

TEST_P(CXRSubNameVCScreenTest, MiddlePanelMargin) {
  addAccount(1);
  auto picker = presentWithList(1);
  ASSERT_TRUE(picker);
  // Checks both the constraint's constant and the laid-out x of the middle panel.
  EXPECT_EQ(picker->midLeft()->constant(), GetParam().margin);
  picker->view()->layoutIfNeeded();
  EXPECT_EQ(picker->viewMid()->frame().origin.x, GetParam().margin);
}

// Each case changes one condition from notched_landscape. A larger notched screen keeps 20, while
// portrait, a classic screen and system 10.3 each fall back to 15.
INSTANTIATE_TEST_SUITE_P(
    Screens, CXRSubNameVCScreenTest,
    ::testing::Values(ScreenCase{"notched_landscape", 812, 375, "12.4", 20},
                      ScreenCase{"notched_landscape_large", 896, 414, "13.0", 20},
                      ScreenCase{"notched_portrait", 375, 812, "12.4", 15},
                      ScreenCase{"classic_landscape", 667, 375, "12.4", 15},
                      ScreenCase{"notched_landscape_old_system", 812, 375, "10.3", 15}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
