// The announcement screen in a whole login: the login form shows it after the login answer and
// goes on to the sub-account picker when it is closed.
#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TextView.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/LoginScreenFixture.h"
#include "usercenter/center/screens/ZQNoticeVC.h"

namespace {

class NoticeLoginTest : public uctest::LoginScreenTest {
 protected:
  // Lets the manual clock run in half seconds until the condition holds (the server answers in
  // real time).
  bool runUntil(const std::function<bool()>& pred) {
    for (int i = 0; i < 40; ++i) {
      if (app.pumpUntil(pred, 0.5)) return true;
      advance(0.5);
    }
    return pred();
  }
  std::shared_ptr<ZQNoticeVC> notice() {
    for (const auto& child : vc->childViewControllers())
      if (auto shown = std::dynamic_pointer_cast<ZQNoticeVC>(child)) return shown;
    return nullptr;
  }
  std::shared_ptr<CXRSubNameVC> picker() {
    for (auto c : {std::static_pointer_cast<ui::ViewController>(vc), std::static_pointer_cast<ui::ViewController>(vc->navigationController())})
      if (c)
        if (auto p = std::dynamic_pointer_cast<CXRSubNameVC>(c->presentedViewController())) return p;
    return nullptr;
  }
  std::shared_ptr<ZQAlterLoginVC> vc;
};

TEST_F(NoticeLoginTest, ANewAnnouncementShowsItsTextAndClosingLeadsToTheSubAccounts) {
  // A status given as the number 1 reads "1": shown even when its id was seen before.
  ShareVale::sharedInstance()->setNoticeId(ns::Value(7));
  server.setNotice(ns::Dictionary{{"content", "今日维护"}, {"status", 1}, {"id", 7}});
  vc = open();
  ASSERT_TRUE(vc);
  auto f = form();
  f->layoutIfNeeded();
  ASSERT_TRUE(type(f->loginName, "player01"));
  ASSERT_TRUE(type(f->loginPwd, "pw-001"));
  ASSERT_TRUE(tapButton("登录"));
  ASSERT_TRUE(runUntil([&] { return notice() != nullptr; }));
  auto shown = notice();
  EXPECT_EQ(shown->textView()->text(), "今日维护");
  EXPECT_FALSE(shown->textView()->isEditable());
  EXPECT_EQ(picker(), nullptr);

  ASSERT_TRUE(automation::tap(automation::findViewWithText("关闭", shown->view())));
  EXPECT_FALSE(shown->view()->superview());
  EXPECT_FALSE(shown->parentViewController());
  EXPECT_TRUE(runUntil([&] { return picker() != nullptr; }));
}

}  // namespace
